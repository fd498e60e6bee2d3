#!/bin/bash
# Installs, uses, upgrades and removes the product with its MSI packages under Wine's msiexec,
# in a fresh prefix of the kind of Windows the package is for, and compares the package's
# registry rows with what regsvr32 writes.
#   test-msi.sh <project root> x64   the x64 package in a 64-bit prefix
#   test-msi.sh <project root> x86   the x86 package in a 32-bit prefix (WINEARCH=win32)
# (after both Windows builds; under Xvfb when there is no display). Where this machine executes
# no 32-bit program, the 64-bit prefix has no 32-bit side: the package still puts the 32-bit
# copy and its rows in place (they are plain files and rows), but nothing can load it, and
# regsvr32 of 32 bits cannot run; each check that needs it is reported as skipped with that
# reason, and the x86 test as a whole.
# Prints PASS, FAIL and SKIPPED lines (the reason below each SKIPPED one) and ends with
# "msi TARGET: N passed, N failed, N skipped".
set -euo pipefail
root=$(cd "$1" && pwd)
target=${2:-}
case "$target" in
  x64|x86) ;;
  *) echo "usage: test-msi.sh <project root> x64|x86" >&2; exit 2 ;;
esac
b32=$root/build/i686/bin b64=$root/build/x86_64/bin
source "$root/tools/wine/wine-session.sh"
wine_host_init
source "$root/tests/support/checks.sh"
checks_begin "msi $target"
if [ "$target" = x86 ] && [ "$NIMBREL_HOST32" = 0 ]; then
  skip "x86 package: install, use, upgrade and removal on 32-bit Windows" "a 32-bit prefix runs only 32-bit programs, and $NIMBREL_HOST32_WHY"
  finish
  exit
fi

work=$(mktemp -d /tmp/nimbrel-msi-test.XXXXXX)
trap 'set +e; wine_session_end; if [ $failed = 0 ]; then rm -rf "$work"; else echo "== logs kept in $work"; fi' EXIT
[ "$target" = x86 ] && export WINEARCH=win32
wine_session_start "$work" || exit 1
w() { "$root/tools/wine/wine-run.sh" "$@"; }
winpath() { winepath -w "$1" 2>/dev/null; }

# The sides of the installed system, as in tests/setup/test-setup.sh.
declare -A sysdir build why
prefix_windows=$WINEPREFIX/drive_c/windows
if [ "$target" = x64 ]; then
  sides=(64 32)
  sysdir[64]=$prefix_windows/system32 build[64]=$b64 why[64]=
  sysdir[32]=$prefix_windows/syswow64 build[32]=$b32 why[32]=
  [ "$NIMBREL_HOST32" = 0 ] && why[32]="${NIMBREL_HOST32_WHY}, so this 64-bit-only prefix runs no 32-bit program (no 32-bit regsvr32, nothing that loads the 32-bit Erase.dll)"
  native=64 program_files="$WINEPREFIX/drive_c/Program Files" reg_view=(/reg:64)
else
  sides=(32)
  sysdir[32]=$prefix_windows/system32 build[32]=$b32 why[32]=
  native=32 program_files="$WINEPREFIX/drive_c/Program Files" reg_view=()
fi
side_check() {  # side, name, command...
  local side=$1 name=$2
  shift 2
  if [ -n "${why[$side]}" ]; then skip "$name" "${why[$side]}"; else check "$name" "$@"; fi
}
version=$(bash "$root/tools/product-version.sh" "$root")
msi=$work/NimbrelObliva-$version-$target.msi
older=$work/NimbrelObliva-1.9.0.0-$target.msi
other_msi=$work/NimbrelObliva-$version-$([ $target = x64 ] && echo x86 || echo x64).msi
dropped=$work/dropped-row.msi
program_dir="$program_files/Nimbrel Obliva"
settings_dir=$WINEPREFIX/drive_c/ProgramData/Nimbrel
settings_file=$settings_dir/Obliva/config.cfg
probe=${build[$native]}/setupprobe.exe
clsid='{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}'
uninstall_root='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# (msiinfo writes the tables' lines with CR LF.)
product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
# msiexec with a verbose log (ASCII under Wine) in $work/LOG.log; its exit code is kept in
# $work/LOG.rc and returned (124 when it has not ended within 5 minutes). Wine hands Linux the
# low 8 bits of a Windows exit code: 1603 (fatal error) arrives as 67, 3010 (restart needed)
# as 194.
msiexec_logged() {  # log name, msiexec arguments...
  local log=$1 rc=0
  shift
  timeout 300 "$root/tools/wine/wine-run.sh" msiexec "$@" /qn /l*v "$(winpath "$work/$log.log")" >"$work/$log.out" 2>&1 || rc=$?
  echo $rc >"$work/$log.rc"
  echo "msiexec $* exited $rc"
  return $rc
}
export_classes() {  # file
  w reg export 'HKLM\Software\Classes' "$(winpath "$1")" /y "${reg_view[@]}" >"$work/export.log" 2>&1
}
arp_value() {  # product code, value name: prints the value's data
  w reg query "$uninstall_root\\$1" /v "$2" "${reg_view[@]}" >"$work/arp.log" 2>&1 || { cat "$work/arp.log"; return 1; }
  tr -d '\r' <"$work/arp.log" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
arp_is() {  # product code, value name, expected data
  local data
  data=$(arp_value "$1" "$2") || return 1
  echo "$2 = $data"
  [ "$data" = "$3" ]
}
# Each entry of the list of installed programs named Nimbrel Obliva, as "code version".
arp_entries() {
  w reg query "$uninstall_root" /s "${reg_view[@]}" >"$work/arp-all.log" 2>&1 || true
  awk '/^HKEY/ { key = $0; sub(/.*\\/, "", key); sub(/\r$/, "", key) }
       /DisplayName .*Nimbrel Obliva/ { named[key] = 1 }
       /DisplayVersion/ { v = $NF; sub(/\r$/, "", v); version[key] = v }
       END { for (k in named) print k, version[k] }' "$work/arp-all.log"
}
# The Start menu's folder as the installation resolved it: Windows takes the common one for a
# per-machine installation, Wine's installer the installing user's.
shortcut_path() {  # install log
  local folder
  folder=$(tr -d '\r' <"$1" | sed -n 's/^Property(S): ProgramMenuFolder = //p' | tail -n 1)
  [ -n "$folder" ] || return 1
  echo "$(winepath -u "$folder" 2>/dev/null)Nimbrel Obliva/Nimbrel Obliva settings.lnk"
}

echo "== msi: building the packages"
check "$target package is built" "$root/tools/msi/build-msi.sh" --target $target "$b32" "$b64" "$msi"
check "$target package of an earlier version (1.9.0.0) is built" "$root/tools/msi/build-msi.sh" --target $target --version 1.9.0.0 "$b32" "$b64" "$older"
check "the package for the other kind of Windows is built" "$root/tools/msi/build-msi.sh" --target $([ $target = x64 ] && echo x86 || echo x64) "$b32" "$b64" "$other_msi"
code=$(product_code "$msi")
older_code=$(product_code "$older")
echo "   product codes: $code ($version), $older_code (1.9.0.0)"

# ---- install, use ------------------------------------------------------------------------
installed_checks() {  # label
  local l=$1 s
  for s in "${sides[@]}"; do
    check "$l: the $s-bit Erase.dll in the $s-bit system directory" cmp "${build[$s]}/Erase.dll" "${sysdir[$s]}/Erase.dll"
    side_check $s "$l: the $s-bit side creates the handler through the registry" w "${build[$s]}/setupprobe.exe" create
  done
  check "$l: iconhost.exe of the native build in Program Files" cmp "${build[$native]}/iconhost.exe" "$program_dir/iconhost.exe"
  check "$l: the settings folder exists" test -d "$settings_dir/Obliva"
}
empty_classes=$work/classes-before.reg
export_classes "$empty_classes"
echo "== msi: silent install ($target)"
check "install exits 0" msiexec_logged install /i "$(winpath "$msi")"
installed_checks "install"
check "install: the list of installed programs names the product" arp_is "$code" DisplayName "Nimbrel Obliva"
check "install: ... its publisher" arp_is "$code" Publisher "Nimbrel"
check "install: ... its version" arp_is "$code" DisplayVersion "$version"
check "install: ... and offers removal, not change" arp_is "$code" NoModify 0x1
# Windows shows ARPPRODUCTICON from the installer's copy of the icon; Wine keeps the copy
# but writes no DisplayIcon, so the copy itself is checked.
check "install: the product's icon is iconhost.exe's" cmp "${build[$native]}/iconhost.exe" "$prefix_windows/Installer/$code/ProductIcon.exe"
shortcut=$(shortcut_path "$work/install.log" || true)
check "install: the settings shortcut is in the Start menu" test -f "$shortcut"
( sleep 1; w start /unix "$shortcut" >/dev/null 2>&1 ) &
start_pid=$!
check "install: the settings shortcut opens the settings dialog" w "$probe" window "Nimbrel Obliva config" 30
wait $start_pid || true

# A launch condition that fails ends the installation with 1603 before anything is done.
# Windows' log and its message box carry the condition's text; Wine's log does not, so the text
# is read from the package, and the log shows the action that failed.
refused_by_condition() {  # log name, package, text
  local rc
  rc=$(cat "$work/$1.rc")
  grep -F "LaunchConditions. Return value" "$work/$1.log"
  msiinfo export "$2" LaunchCondition | grep -F "$3" && [ "$rc" = 67 ] \
    && grep -q "LaunchConditions. Return value 0" "$work/$1.log"
}
# Checked on the first installation: after a major upgrade, Wine's removal of the earlier
# product deletes the upgrade code's whole registration, the new product's entry with it, so
# under Wine nothing finds the upgraded product by its upgrade code any more (Windows removes
# only the earlier product's entry).
downgrade_refused() {
  msiexec_logged downgrade /i "$(winpath "$older")" || true
  refused_by_condition downgrade "$older" "A newer version of Nimbrel Obliva is already installed." \
    && [ "$(arp_entries)" = "$code $version" ]
}
check "install: the earlier version does not install over it, and says why" downgrade_refused

echo "== msi: an erase through the installed Erase.dll"
# shellhost.exe uses the Erase.dll beside it and registers it only when the registry does not
# name it yet: beside the installed copy, it must find the package's registration.
sample=$work/sample
mkdir -p "$sample/folder/inner"
printf 'a few bytes' >"$sample/small.txt"
head -c 70000 /dev/urandom >"$sample/folder/inner/data.bin"
cp "${build[$native]}/shellhost.exe" "${sysdir[$native]}/shellhost.exe"
erase_ok() {
  local rc=0
  w "$(winpath "${sysdir[$native]}/shellhost.exe")" --yes "$(winpath "$sample/small.txt")" "$(winpath "$sample/folder")" >"$work/erase.log" 2>&1 || rc=$?
  cat "$work/erase.log"
  [ $rc = 0 ] && ! grep -q '^registered: ' "$work/erase.log" && [ -z "$(ls -A "$sample")" ]
}
check "erase: the selection is gone, through the package's registration (no regsvr32)" erase_ok
rm -f "${sysdir[$native]}/shellhost.exe"
check "erase: the module wrote its settings file" test -f "$settings_file"

echo "== msi: silent removal"
nothing_installed() {  # classes export after, [a held file that may stay]
  local s left=0 held=${2:-}
  for s in "${sides[@]}"; do
    [ "${sysdir[$s]}/Erase.dll" = "$held" ] || [ ! -e "${sysdir[$s]}/Erase.dll" ] || { echo "${sysdir[$s]}/Erase.dll is left"; left=1; }
  done
  [ ! -e "$program_dir" ] || { echo "$program_dir is left"; left=1; }
  [ ! -e "$settings_dir" ] || { echo "$settings_dir is left:"; find "$settings_dir"; left=1; }
  [ -z "${shortcut:-}" ] || [ ! -e "$(dirname "$shortcut")" ] || { echo "$(dirname "$shortcut") is left"; left=1; }
  [ ! -e "$prefix_windows/Installer/$code" ] || { echo "the installer's copies of $code are left"; left=1; }
  [ -z "$(arp_entries)" ] || { echo "entries left in the list of installed programs:"; arp_entries; left=1; }
  export_classes "$1" || { echo "reg export failed"; return 1; }
  python3 "$root/tests/msi/regdiff.py" unchanged "$empty_classes" "$1" || left=1
  return $left
}
check "removal exits 0" msiexec_logged remove /x "$code"
check "removal: no file, folder, settings file, shortcut, entry or key is left" nothing_installed "$work/classes-removed.reg"

# ---- upgrade -----------------------------------------------------------------------------
echo "== msi: major upgrade from 1.9.0.0 to $version"
check "install 1.9.0.0 exits 0" msiexec_logged older /i "$(winpath "$older")"
check "1.9.0.0 is listed" arp_is "$older_code" DisplayVersion 1.9.0.0
mkdir -p "$(dirname "$settings_file")"
printf '\003' >"$settings_file"  # three passes, as the settings dialog writes it
check "install $version over it exits 0" msiexec_logged upgrade /i "$(winpath "$msi")"
one_entry() {
  local entries
  entries=$(arp_entries)
  echo "$entries"
  [ "$entries" = "$code $version" ]
}
check "upgrade: one entry in the list of installed programs, of $version" one_entry
installed_checks "upgrade"
check "upgrade: the settings file kept its choice" cmp <(printf '\003') "$settings_file"
check "removal after the upgrade exits 0" msiexec_logged remove2 /x "$code"
check "removal after the upgrade: nothing is left" nothing_installed "$work/classes-removed2.reg"

# ---- the other kind of Windows -----------------------------------------------------------
if [ "$target" = x64 ]; then
  echo "== msi: the x86 package refuses 64-bit Windows"
  refused_naming_x64() {
    msiexec_logged refused /i "$(winpath "$other_msi")" || true
    refused_by_condition refused "$other_msi" "install NimbrelObliva-$version-x64.msi instead" \
      && [ -z "$(arp_entries)" ] && [ ! -e "${sysdir[64]}/Erase.dll" ] && [ ! -e "${sysdir[32]}/Erase.dll" ]
  }
  check "the x86 package refuses, naming the x64 package, and installs nothing" refused_naming_x64
else
  echo "== msi: the x64 package does not install on 32-bit Windows"
  refused_x64() { ! msiexec_logged refused /i "$(winpath "$other_msi")" && [ -z "$(arp_entries)" ] && [ ! -e "${sysdir[32]}/Erase.dll" ]; }
  check "the x64 package is refused and installs nothing" refused_x64
fi

# ---- a held DLL at removal ---------------------------------------------------------------
echo "== msi: removal while a program holds Erase.dll"
# The settings dialog (rundll32) keeps the DLL loaded. Windows Installer cannot delete a file
# in use: it schedules the deletion for the next start and ends with 3010
# (ERROR_SUCCESS_REBOOT_REQUIRED; "System Reboots", "ReplacedInUseFiles Property"). Wine's
# installer neither deletes nor schedules it and answers 0; what both must do, and is checked,
# is remove everything else.
check "install for the held removal exits 0" msiexec_logged held-install /i "$(winpath "$msi")"
w "$(winpath "${sysdir[$native]}/rundll32.exe")" Erase.dll,DllConfigureNimObliva >"$work/rundll32.log" 2>&1 &
holder=$!
check "held removal: the settings dialog holds Erase.dll" w "$probe" present "Nimbrel Obliva config" 30
held_removal() {
  local rc=0
  msiexec_logged held-remove /x "$code" || rc=$?
  [ $rc = 0 ] || [ $rc = 194 ]
}
check "held removal exits 0 or 3010 (restart needed)" held_removal
check "held removal: the list entry, the keys, the other files and the settings are gone" \
  nothing_installed "$work/classes-held.reg" "${sysdir[$native]}/Erase.dll"
w "$probe" window "Nimbrel Obliva config" 10 >/dev/null 2>&1 || true
for _ in $(seq 1 60); do kill -0 $holder 2>/dev/null || break; sleep 0.5; done
kill $holder 2>/dev/null || true
wait $holder 2>/dev/null || true
if [ -e "${sysdir[$native]}/Erase.dll" ]; then
  echo "   the held copy is still in ${sysdir[$native]} (exit code $(cat "$work/held-remove.rc")); Windows deletes it at the next start"
  rm -f "${sysdir[$native]}/Erase.dll"
fi

# ---- the registry rows against regsvr32 --------------------------------------------------
echo "== msi: the package's registry rows against what regsvr32 writes"
# Where the 32-bit regsvr32 cannot run, the package is installed without its 32-bit feature
# (ADDLOCAL=Product), so both sides write the 64-bit registration only.
features=()
if [ "$target" = x64 ] && [ -n "${why[32]}" ]; then
  features=(ADDLOCAL=Product)
  skip "rows: the 32-bit rows of the x64 package equal what the 32-bit regsvr32 writes" "${why[32]}"
fi
rows_of() {  # package, name
  export_classes "$work/rows-$2-before.reg" && msiexec_logged rows-$2 /i "$(winpath "$1")" "${features[@]}" \
    && export_classes "$work/rows-$2-after.reg" && msiexec_logged rows-$2-remove /x "$(product_code "$1")"
}
# One row fewer: the class's threading model (a missing one makes COM load the class in the
# main apartment only), taken out of the finished package.
drop_row() {
  cp "$msi" "$dropped"
  local id
  id=$(msiinfo export "$dropped" Registry | tr -d '\r' | awk -F'\t' '$3 ~ /InprocServer32$/ && $4 == "ThreadingModel" && $6 == "EraseDll" { print $1; exit }')
  [ -n "$id" ] || { echo "no ThreadingModel row found"; return 1; }
  msibuild "$dropped" -q "DELETE FROM Registry WHERE Registry = '$id'"
}
check "rows: the package is installed and removed" rows_of "$msi" package
check "rows: a package with one row dropped is made" drop_row
check "rows: the package with one row dropped is installed and removed" rows_of "$dropped" dropped
registered() {
  local s rc=0
  export_classes "$work/rows-regsvr32-before.reg" || return 1
  for s in "${sides[@]}"; do
    [ -z "${why[$s]}" ] || continue
    cp "${build[$s]}/Erase.dll" "${sysdir[$s]}/Erase.dll"
    w "$(winpath "${sysdir[$s]}/regsvr32.exe")" /s "$(winpath "${sysdir[$s]}/Erase.dll")" || { echo "regsvr32 ($s-bit) failed"; rc=1; }
  done
  export_classes "$work/rows-regsvr32-after.reg" && return $rc
}
check "rows: regsvr32 registers the built Erase.dll in the system directory" registered
check "rows: the package writes exactly the keys and values regsvr32 writes" python3 "$root/tests/msi/regdiff.py" equal \
  "$work/rows-regsvr32-before.reg" "$work/rows-regsvr32-after.reg" "$work/rows-package-before.reg" "$work/rows-package-after.reg"
differs() { ! python3 "$root/tests/msi/regdiff.py" equal "$@"; }
check "rows: the comparison finds the dropped row" differs \
  "$work/rows-regsvr32-before.reg" "$work/rows-regsvr32-after.reg" "$work/rows-dropped-before.reg" "$work/rows-dropped-after.reg"

finish

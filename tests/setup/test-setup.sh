#!/bin/bash
# Installs, uses, upgrades and removes the product with one of its setup programs under Wine, in
# a fresh prefix of the kind of Windows that setup program is for.
#   test-setup.sh <project root> x64   the 64-bit setup program in a 64-bit prefix
#   test-setup.sh <project root> x86   the 32-bit setup program in a 32-bit prefix (WINEARCH=win32)
# (after both Windows builds; under Xvfb when there is no display). Where this machine executes
# no 32-bit program the 64-bit prefix has no 32-bit side (no WOW64, no 32-bit regsvr32): each
# check of the 32-bit side is reported as skipped with that reason, and the x86 test as a whole.
# Prints PASS, FAIL and SKIPPED lines (the reason below each SKIPPED one) and ends with
# "setup TARGET: N passed, N failed, N skipped".
set -euo pipefail
root=$(cd "$1" && pwd)
target=${2:-}
case "$target" in
  x64|x86) ;;
  *) echo "usage: test-setup.sh <project root> x64|x86" >&2; exit 2 ;;
esac
b32=$root/build/i686/bin b64=$root/build/x86_64/bin
source "$root/tools/wine/wine-session.sh"
wine_host_init
source "$root/tests/support/checks.sh"
checks_begin "setup $target"
no32why="the 32-bit setup program is a 32-bit program, and ${NIMBREL_HOST32_WHY:-}"
if [ "$target" = x86 ] && [ "$NIMBREL_HOST32" = 0 ]; then
  skip "32-bit setup program: install, upgrade and removal on 32-bit Windows" "$no32why"
  finish
  exit
fi

work=$(mktemp -d /tmp/nimbrel-setup.XXXXXX)
trap 'set +e; wine_session_end; rm -rf "$work"' EXIT
[ "$target" = x86 ] && export WINEARCH=win32
wine_session_start "$work" || exit 1
w() { "$root/tools/wine/wine-run.sh" "$@"; }
# reg query through Wine, output kept in a file; $1 is /reg:64, /reg:32 or "" (the one view
# of 32-bit Windows).
reg_has() {  # view key [value-name]
  local view=$1 key=$2
  shift 2
  local args=(reg query "$key" "$@")
  [ -n "$view" ] && args+=("$view")
  local rc=0
  w "${args[@]}" >"$work/reg.log" || rc=$?
  cat "$work/reg.log"
  return $rc
}
reg_lacks() { ! reg_has "$@"; }
reg_value_is() {  # view key value-name text
  reg_has "$1" "$2" /v "$3" && grep -qF "$4" "$work/reg.log"
}

# The sides of the installed system: the system directory, the build and the registry view of
# each bitness, and why a side cannot be checked here (empty when it can).
declare -A sysdir build view label why
prefix_windows=$WINEPREFIX/drive_c/windows
version=$(bash "$root/tools/product-version.sh" "$root")
setup_x86=$work/NimbrelObliva-$version-setup.exe
setup_x64=$work/NimbrelObliva-$version-setup-x64.exe
if [ "$target" = x64 ]; then
  sides=(64 32)
  sysdir[64]=$prefix_windows/system32 build[64]=$b64 view[64]=/reg:64 label[64]="64-bit side" why[64]=
  sysdir[32]=$prefix_windows/syswow64 build[32]=$b32 view[32]=/reg:32 label[32]="32-bit side" why[32]=
  if [ "$NIMBREL_HOST32" = 0 ]; then
    why[32]="${NIMBREL_HOST32_WHY}, so this 64-bit-only prefix has no 32-bit side (no WOW64, no 32-bit regsvr32) and the setup leaves the 32-bit Erase.dll out"
  fi
  native=64 uninstall_view=/reg:64 setup=$setup_x64 other_setup=$setup_x86
else
  sides=(32)
  sysdir[32]=$prefix_windows/system32 build[32]=$b32 view[32]= label[32]="32-bit Windows" why[32]=
  native=32 uninstall_view= setup=$setup_x86 other_setup=$setup_x64
fi
side_check() {  # side, name, command...
  local side=$1 name=$2
  shift 2
  if [ -n "${why[$side]}" ]; then skip "$name" "${why[$side]}"; else check "$name" "$@"; fi
}
clsid='{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\NimbrelObliva'
program_dir="$WINEPREFIX/drive_c/Program Files/Nimbrel Obliva"
settings_file=$WINEPREFIX/drive_c/ProgramData/Nimbrel/Obliva/config.cfg
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Nimbrel Obliva/Nimbrel Obliva settings.lnk"
probe=${build[$native]}/setupprobe.exe

installed_checks() {  # label
  local l=$1 s k
  for s in "${sides[@]}"; do
    side_check $s "$l: $s-bit Erase.dll in the $s-bit system directory" cmp "${build[$s]}/Erase.dll" "${sysdir[$s]}/Erase.dll"
    side_check $s "$l: class registered (${label[$s]})" reg_has "${view[$s]}" "HKCR\\CLSID\\$clsid\\InprocServer32"
    for k in AllFilesystemObjects lnkfile Drive; do
      side_check $s "$l: handler key $k (${label[$s]})" reg_has "${view[$s]}" "HKCR\\$k\\shellex\\ContextMenuHandlers\\Erase"
    done
    side_check $s "$l: the ${label[$s]} creates the handler" w "${build[$s]}/setupprobe.exe" create
  done
  if [ "$target" = x64 ] && [ -n "${why[32]}" ]; then
    check "$l: no 32-bit Erase.dll where no 32-bit program runs" test ! -e "${sysdir[32]}/Erase.dll"
  fi
  check "$l: iconhost.exe of the native build in Program Files" cmp "${build[$native]}/iconhost.exe" "$program_dir/iconhost.exe"
  check "$l: uninstall entry names the product" reg_value_is "$uninstall_view" "$uninstall_key" DisplayName "Nimbrel Obliva"
  check "$l: uninstall entry names the publisher" reg_value_is "$uninstall_view" "$uninstall_key" Publisher "Nimbrel"
  check "$l: uninstall entry gives the version" reg_value_is "$uninstall_view" "$uninstall_key" DisplayVersion "$version"
  check "$l: uninstall entry has a quiet uninstall" reg_value_is "$uninstall_view" "$uninstall_key" QuietUninstallString "uninstall.exe\" /S"
  check "$l: uninstall entry's icon is iconhost.exe" reg_value_is "$uninstall_view" "$uninstall_key" DisplayIcon "iconhost.exe"
}
nothing_installed() {
  local s
  for s in "${sides[@]}"; do test ! -e "${sysdir[$s]}/Erase.dll" || { echo "${sysdir[$s]}/Erase.dll exists"; return 1; }; done
  reg_lacks "$uninstall_view" "$uninstall_key"
}
# Runs a setup program that is to show a message box and stop: answers the box, prints what
# it said, and fails unless it named TEXT and the setup program then exited with an error.
refused_naming() {  # setup text
  local rc=0
  w "$1" >"$work/refused.log" 2>&1 &
  local pid=$!
  w "$probe" message "Nimbrel Obliva Setup" 60 >"$work/message.log" || rc=$?
  wait $pid && { echo "the setup program exited 0"; rc=1; }
  cat "$work/message.log" "$work/refused.log"
  [ $rc = 0 ] && grep -qF "$2" "$work/message.log"
}

echo "== setup: building the setup programs"
check "64-bit setup program is built" "$root/tools/setup/build-setup.sh" --target x64 "$b32" "$b64" "$setup_x64"
check "32-bit setup program is built" "$root/tools/setup/build-setup.sh" --target x86 "$b32" "$b64" "$setup_x86"

if [ "$target" = x64 ]; then
  echo "== setup: the 32-bit setup program refuses 64-bit Windows"
  if [ "$NIMBREL_HOST32" = 1 ]; then
    check "the 32-bit setup program's message names the 64-bit one" refused_naming "$setup_x86" "NimbrelObliva-$version-setup-x64.exe"
    check "the refused 32-bit setup program installs nothing" nothing_installed
  else
    skip "the 32-bit setup program's message names the 64-bit one" "$no32why"
    skip "the refused 32-bit setup program installs nothing" "$no32why"
  fi
else
  echo "== setup: the 64-bit setup program does not start on 32-bit Windows"
  check "the 64-bit setup program fails to start" bash -c "! '$root/tools/wine/wine-run.sh' '$setup_x64' /S"
  check "the 64-bit setup program installs nothing" nothing_installed
fi

echo "== setup: silent install"
check "silent install exits 0" w "$setup" /S
installed_checks "install"
check "settings shortcut exists" test -f "$shortcut"
( sleep 1; w start /unix "$shortcut" >/dev/null 2>&1 ) &
start_pid=$!
check "settings shortcut opens the settings dialog" w "$probe" window "Nimbrel Obliva config" 30
wait $start_pid || true  # (not a bare wait: the Xvfb of a run without a display is a child too)

echo "== setup: install again, and over an older version"
check "second install exits 0" w "$setup" /S
# A stale copy of the other build in the native system directory, and an older version in the
# list of installed programs.
[ $native = 64 ] && stale=$b32/Erase.dll || stale=$b64/Erase.dll
cp "$stale" "${sysdir[$native]}/Erase.dll"
w reg add "$uninstall_key" /v DisplayVersion /t REG_SZ /d 1.9.0.0 /f $uninstall_view >/dev/null
check "install over an older version exits 0" w "$setup" /S
installed_checks "upgrade"

echo "== setup: silent uninstall"
w "$probe" create >/dev/null || true  # makes sure the settings file exists
mkdir -p "$(dirname "$settings_file")"; [ -f "$settings_file" ] || printf '\0' >"$settings_file"
check "silent uninstall starts" w "$program_dir/uninstall.exe" /S
for _ in $(seq 1 120); do  # the uninstaller runs a copy of itself and returns at once
  [ -e "$program_dir" ] || break
  sleep 0.5
done
for s in "${sides[@]}"; do
  side_check $s "uninstall: class gone (${label[$s]})" reg_lacks "${view[$s]}" "HKCR\\CLSID\\$clsid"
  for k in AllFilesystemObjects lnkfile Drive; do
    side_check $s "uninstall: handler key $k gone (${label[$s]})" reg_lacks "${view[$s]}" "HKCR\\$k\\shellex\\ContextMenuHandlers\\Erase"
  done
  side_check $s "uninstall: $s-bit Erase.dll gone" test ! -e "${sysdir[$s]}/Erase.dll"
done
check "uninstall: uninstall entry gone" reg_lacks "$uninstall_view" "$uninstall_key"
check "uninstall: program folder gone" test ! -e "$program_dir"
check "uninstall: settings file and folders gone" test ! -e "$WINEPREFIX/drive_c/ProgramData/Nimbrel"
check "uninstall: shortcut gone" test ! -e "$shortcut"

echo "== setup: a registration that fails stops the setup and undoes it"
broken() {  # side
  local s=$1 dirs=("$b32" "$b64")
  mkdir -p "$work/broken$s"
  cp "${build[$s]}/iconhost.exe" "$work/broken$s/iconhost.exe"
  echo "not a DLL" >"$work/broken$s/Erase.dll"
  [ $s = 32 ] && dirs[0]=$work/broken$s || dirs[1]=$work/broken$s
  check "broken $s-bit DLL: setup program is built" "$root/tools/setup/build-setup.sh" --target $target "${dirs[@]}" "$work/broken$s-setup.exe"
  side_check $s "broken $s-bit DLL: the setup exits non-zero" bash -c "! '$root/tools/wine/wine-run.sh' '$work/broken$s-setup.exe' /S"
  side_check $s "broken $s-bit DLL: nothing left installed" nothing_installed
}
for s in "${sides[@]}"; do broken $s; done

echo "== setup: the sparse package for Windows 11's first menu (Windows 10 build 19041 and later)"
# Wine deploys no package and reports build 7601: the step's decisions are read from its log,
# and from the dry run's log with a pretended build and result. The setup carries the package
# without reading it, so a zip stands in for it: no entries, only the end record with a comment
# of 1,000 bytes (its length, 0x03E8, little-endian), large enough that a cut copy shows.
placeholder=$work/package/NimbrelObliva.msix
# The package's identity name, by which the setup removes an earlier registration.
identity=$(sed -n 's/.*<Identity Name="\([^"]*\)".*/\1/p' "$root/tools/package/AppxManifest.xml.in")
mkdir -p "$work/package"
{ printf 'PK\005\006\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\350\003'
  printf 'placeholder package %.0s' $(seq 1 50); } >"$placeholder"
setup_pkg=$work/package-setup.exe
dryrun=$WINEPREFIX/drive_c/package-dryrun.log
utf16_text() { iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r'; }
log_has() {  # file text
  utf16_text "$1" >"$work/log.txt" || return 1
  cat "$work/log.txt"
  grep -qF "$2" "$work/log.txt"
}
no_msix_left() {
  local found
  found=$(find "$WINEPREFIX/drive_c" -iname '*.msix')
  [ -z "$found" ] || { echo "$found"; return 1; }
}
# The dry run's log: the earlier registration removed first, then the carried package (its
# whole size) from the setup's own temporary folder added with LOCATION as external location,
# and the OUTCOME line.
dry_registered() {  # location outcome
  utf16_text "$dryrun" >"$work/log.txt" || return 1
  cat "$work/log.txt"
  local remove add msix size
  remove=$(grep -nF "powershell.exe\" -NoProfile -NonInteractive -Command \"Get-AppxPackage -Name '$identity' | Remove-AppxPackage\"" "$work/log.txt" | grep '^[0-9]*:would run: ' | head -n 1 | cut -d: -f1)
  msix=$(sed -n 's/^package: \(.*\) ([0-9]* bytes)$/\1/p' "$work/log.txt")
  size=$(sed -n 's/^package: .* (\([0-9]*\) bytes)$/\1/p' "$work/log.txt")
  add=$(grep -nF "powershell.exe\" -NoProfile -NonInteractive -Command \"Add-AppxPackage -Path '$msix' -ExternalLocation '$1'\"" "$work/log.txt" | grep '^[0-9]*:would run: ' | cut -d: -f1)
  echo "removal at line ${remove:-none}, addition at line ${add:-none}, package $msix of ${size:-?} bytes"
  [ -n "$remove" ] && [ -n "$add" ] && [ "$remove" -lt "$add" ] || return 1
  [ "$size" = "$(stat -c %s "$placeholder")" ] || return 1
  case "${msix,,}" in *\\temp\\ns*.tmp\\temp\\nimbrelobliva.msix) ;; *) echo "not in the setup's temporary folder"; return 1 ;; esac
  grep -qF "$2" "$work/log.txt"
}
dry_nothing_run() {
  utf16_text "$dryrun" >"$work/log.txt" || return 1
  cat "$work/log.txt"
  ! grep -q 'run: ' "$work/log.txt" && grep -qF "earlier than 19041" "$work/log.txt"
}
uninstall_and_wait() {  # arguments of uninstall.exe
  local dir=$program_dir
  [ "${1:-}" = --dir ] && { dir=$2; shift 2; }
  w "$dir/uninstall.exe" "$@" || return 1
  for _ in $(seq 1 120); do  # the uninstaller runs a copy of itself and returns at once
    [ -e "$dir" ] || return 0
    sleep 0.5
  done
  echo "$dir is still there"; ls -la "$dir"; return 1
}
check "setup program with a package is built" "$root/tools/setup/build-setup.sh" --target $target --package "$placeholder" "$b32" "$b64" "$setup_pkg"

# On Wine's build the step is skipped, and /WINBUILD alone (no dry run) changes nothing.
check "package: install on build 7601 exits 0" w "$setup_pkg" /S /WINBUILD=22631
check "package: the install folder holds the native Erase.dll the package names" cmp "${build[$native]}/Erase.dll" "$program_dir/Erase.dll"
check "package: build 7601 skips the step (/WINBUILD without the dry run ignored)" log_has "$program_dir/setup.log" "Windows build 7601 is earlier than 19041, which packages with an external location need"
default_value_has() { reg_has "$1" "$2" /ve && grep -qiF "$3" "$work/reg.log"; }  # view key text
check "package: the classic registration keeps the system directory's copy" default_value_has "${view[$native]}" "HKCR\\CLSID\\$clsid\\InprocServer32" "system32\\Erase.dll"
check "package: no .msix left on drive C" no_msix_left

# Build, pretended result, install folder (empty: the default; otherwise given with /D=, which
# takes no quotes, so no spaces either) and what the log must show. A quote in the folder's name
# must reach PowerShell doubled, inside its single-quoted string.
q="'"
while IFS='|' read -r winbuild result folder expect <&3; do
  rm -f "$dryrun"
  location=${folder:-C:\\Program Files\\Nimbrel Obliva}
  folder_arg=()
  [ -n "$folder" ] && folder_arg=("/D=$folder")
  label="package dry run, build $winbuild, result $result, into $location"
  check "$label: install exits 0" w "$setup_pkg" /S /PACKAGEDRYRUN=C:\\package-dryrun.log /WINBUILD=$winbuild /PACKAGERESULT=$result "${folder_arg[@]}"
  case "$expect" in
    skipped) check "$label: nothing would run" dry_nothing_run ;;
    registered) check "$label: removes the earlier registration, then adds the package" dry_registered "${location//$q/$q$q}" "package registered for this user" ;;
    failed) check "$label: the failure is logged and the classic menu stays" dry_registered "$location" "package registration failed (result 1): the installation goes on"
            check "$label: the classic handler is registered" reg_has "${view[$native]}" "HKCR\\CLSID\\$clsid\\InprocServer32" ;;
  esac
  check "$label: no .msix left on drive C" no_msix_left
done 3<<'EOF2'
19040|0||skipped
19041|0||registered
22631|1||failed
22631|0|C:\Bob's-Apps|registered
EOF2
rm -f "$dryrun"
check "package dry run: uninstall of the other folder exits 0" uninstall_and_wait --dir "$WINEPREFIX/drive_c/Bob's-Apps" /S
rm -f "$dryrun"
check "package dry run: uninstall exits 0 and removes the install folder" uninstall_and_wait /S /PACKAGEDRYRUN=C:\\package-dryrun.log /WINBUILD=22631
check "package dry run: uninstall removes the package" log_has "$dryrun" "Get-AppxPackage -Name '$identity' | Remove-AppxPackage"

finish

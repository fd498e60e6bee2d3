#!/bin/bash
# Installs, uses and removes the product with its setup program under Wine, in a fresh prefix
# that has both the 64-bit and the 32-bit side.
#   test-setup.sh <project root>      (after both Windows builds; needs a display)
# Prints PASS/FAIL lines and ends with "setup: N passed, N failed".
set -euo pipefail
root=$(cd "$1" && pwd)
b32=$root/build/i686/bin b64=$root/build/x86_64/bin
work=$(mktemp -d /tmp/nimbrel-setup.XXXXXX)
source "$root/tools/wine-session.sh"
trap 'set +e; wine_session_end; rm -rf "$work"' EXIT
wine_session_start "$work" || exit 1
passed=0 failed=0
check() {  # name, command...
  local name=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    echo "PASS: $name"; passed=$((passed + 1))
  else
    echo "FAIL: $name"; sed 's/^/    /' "$work/check.log" | tail -n 20; failed=$((failed + 1))
  fi
}
w() { "$root/tools/wine-run.sh" "$@"; }
# reg query through Wine, output kept in a file; $1 is /reg:64 or /reg:32.
reg_has() {  # view key [value-name]
  local view=$1 key=$2
  shift 2
  local rc=0
  w reg query "$key" "$@" "$view" >"$work/reg.log" || rc=$?
  cat "$work/reg.log"
  return $rc
}
reg_lacks() { ! reg_has "$@"; }
reg_value_is() {  # view key value-name text
  reg_has "$1" "$2" /v "$3" && grep -qF "$4" "$work/reg.log"
}
sys64=$WINEPREFIX/drive_c/windows/system32
sys32=$WINEPREFIX/drive_c/windows/syswow64
clsid='{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\NimbrelObliva'
setup=$work/NimbrelObliva-2.0.0.0-setup.exe
settings_file=$WINEPREFIX/drive_c/ProgramData/Nimbrel/Obliva/config.cfg
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Nimbrel Obliva/Nimbrel Obliva settings.lnk"

installed_checks() {  # label
  local l=$1
  check "$l: 64-bit Erase.dll in the 64-bit system directory" cmp "$b64/Erase.dll" "$sys64/Erase.dll"
  check "$l: 32-bit Erase.dll in the 32-bit system directory" cmp "$b32/Erase.dll" "$sys32/Erase.dll"
  check "$l: iconhost.exe in Program Files" test -f "$WINEPREFIX/drive_c/Program Files/Nimbrel Obliva/iconhost.exe"
  for view in /reg:64 /reg:32; do
    check "$l: class registered ($view)" reg_has $view "HKCR\\CLSID\\$clsid\\InprocServer32"
    for k in AllFilesystemObjects lnkfile Drive; do
      check "$l: handler key $k ($view)" reg_has $view "HKCR\\$k\\shellex\\ContextMenuHandlers\\Erase"
    done
  done
  check "$l: uninstall entry names the product" reg_value_is /reg:64 "$uninstall_key" DisplayName "Nimbrel Obliva"
  check "$l: uninstall entry names the publisher" reg_value_is /reg:64 "$uninstall_key" Publisher "Nimbrel"
  check "$l: uninstall entry gives the version" reg_value_is /reg:64 "$uninstall_key" DisplayVersion "2.0.0.0"
  check "$l: uninstall entry has a quiet uninstall" reg_value_is /reg:64 "$uninstall_key" QuietUninstallString "uninstall.exe\" /S"
  check "$l: uninstall entry's icon is iconhost.exe" reg_value_is /reg:64 "$uninstall_key" DisplayIcon "iconhost.exe"
  check "$l: the 64-bit side creates the handler" w "$b64/setupprobe.exe" create
  check "$l: the 32-bit side creates the handler" w "$b32/setupprobe.exe" create
}

echo "== setup: building the setup program"
check "setup program is built" "$root/tools/setup/build-setup.sh" "$b32" "$b64" "$setup"

echo "== setup: silent install"
check "silent install exits 0" w "$setup" /S
installed_checks "install"
check "settings shortcut exists" test -f "$shortcut"
( sleep 1; w start /unix "$shortcut" >/dev/null 2>&1 ) &
check "settings shortcut opens the settings dialog" w "$b64/setupprobe.exe" window "Nimbrel Obliva config" 30
wait

echo "== setup: install again, and over an older copy"
check "second install exits 0" w "$setup" /S
cp "$b32/Erase.dll" "$sys64/Erase.dll"  # a stale copy of the wrong build
check "install over an older copy exits 0" w "$setup" /S
installed_checks "reinstall"

echo "== setup: silent uninstall"
w "$b64/setupprobe.exe" create >/dev/null || true  # makes sure the settings file exists
mkdir -p "$(dirname "$settings_file")"; [ -f "$settings_file" ] || printf '\0' >"$settings_file"
check "silent uninstall starts" w "$WINEPREFIX/drive_c/Program Files/Nimbrel Obliva/uninstall.exe" /S
for _ in $(seq 1 120); do  # the uninstaller runs a copy of itself and returns at once
  [ -e "$WINEPREFIX/drive_c/Program Files/Nimbrel Obliva" ] || break
  sleep 0.5
done
for view in /reg:64 /reg:32; do
  check "uninstall: class gone ($view)" reg_lacks $view "HKCR\\CLSID\\$clsid"
  for k in AllFilesystemObjects lnkfile Drive; do
    check "uninstall: handler key $k gone ($view)" reg_lacks $view "HKCR\\$k\\shellex\\ContextMenuHandlers\\Erase"
  done
done
check "uninstall: uninstall entry gone" reg_lacks /reg:64 "$uninstall_key"
check "uninstall: 64-bit Erase.dll gone" test ! -e "$sys64/Erase.dll"
check "uninstall: 32-bit Erase.dll gone" test ! -e "$sys32/Erase.dll"
check "uninstall: program folder gone" test ! -e "$WINEPREFIX/drive_c/Program Files/Nimbrel Obliva"
check "uninstall: settings file and folders gone" test ! -e "$WINEPREFIX/drive_c/ProgramData/Nimbrel"
check "uninstall: shortcut gone" test ! -e "$shortcut"

echo "== setup: a registration that fails stops the setup and undoes it"
mkdir -p "$work/broken"
cp "$b64/iconhost.exe" "$work/broken/iconhost.exe"
echo "not a DLL" >"$work/broken/Erase.dll"
check "broken setup program is built" "$root/tools/setup/build-setup.sh" "$b32" "$work/broken" "$work/broken-setup.exe"
check "failed registration gives a non-zero exit code" bash -c "! '$root/tools/wine-run.sh' '$work/broken-setup.exe' /S"
check "failed registration leaves no 64-bit DLL" test ! -e "$sys64/Erase.dll"
check "failed registration leaves no 32-bit DLL" test ! -e "$sys32/Erase.dll"
check "failed registration leaves no uninstall entry" reg_lacks /reg:64 "$uninstall_key"

echo "setup: $passed passed, $failed failed"
[ $failed = 0 ]

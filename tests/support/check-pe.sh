#!/bin/bash
# Checks what a built Windows binary imports and exports.
#   check-pe.sh <objdump> <file> [--exports-name NAME EXPORT...]
# Imports: only system DLLs, never the compiler's runtime (libgcc, libstdc++, libwinpthread).
# With --exports-name: the export table names the module NAME and exports exactly EXPORT...
set -euo pipefail
objdump=$1 file=$2
shift 2
system_dlls=" ntdll.dll kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll comctl32.dll winmm.dll shlwapi.dll msvcrt.dll uxtheme.dll version.dll "
dump=$(mktemp)
trap 'rm -f "$dump"' EXIT
"$objdump" -p "$file" >"$dump" || { echo "cannot read $file"; exit 1; }
fail=0
while read -r dll; do
  lower=$(echo "$dll" | tr 'A-Z' 'a-z')
  case "$system_dlls" in
    *" $lower "*) echo "import: $dll" ;;
    *) echo "FAIL: $file imports $dll, which is not a system DLL"; fail=1 ;;
  esac
done < <(sed -n 's/^\s*DLL Name: //p' "$dump")

if [ "${1:-}" = "--exports-name" ]; then
  want_name=$2
  shift 2
  got_name=$(awk '/^Name [ \t]+[0-9a-f]+ /{print $3; exit}' "$dump")
  if [ "$got_name" != "$want_name" ]; then
    echo "FAIL: export table names the module '$got_name', expected '$want_name'"; fail=1
  fi
  got=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
  want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  if [ "$got" != "$want" ]; then
    echo "FAIL: exports are '$got', expected '$want'"; fail=1
  else
    echo "exports: $got"
  fi
fi
[ $fail = 0 ] && echo "PASS: $file"
exit $fail

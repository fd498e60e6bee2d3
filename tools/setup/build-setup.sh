#!/bin/bash
# Makes a setup program from the two builds.
#   build-setup.sh [--target x86|x64] <i686 bin folder> <x86_64 bin folder> <output .exe>
# x86 (the default) is the 32-bit setup program for 32-bit Windows, x64 the 64-bit one for
# 64-bit Windows (NSIS's amd64-unicode target); both from tools/setup/NimbrelObliva.nsi.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
target=x86
if [ "${1:-}" = --target ]; then
  target=$2
  shift 2
fi
case "$target" in
  x86|x64) ;;
  *) echo "build-setup: unknown target '$target' (x86 or x64)" >&2; exit 2 ;;
esac
i686=$(cd "$1" && pwd) x86_64=$(cd "$2" && pwd)
mkdir -p "$(dirname "$3")"
out=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
makensis -V2 -DTARGET="$target" -DI686_DIR="$i686" -DX86_64_DIR="$x86_64" -DOUT_FILE="$out" "$here/NimbrelObliva.nsi"

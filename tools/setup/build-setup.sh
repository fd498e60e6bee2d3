#!/bin/bash
# Makes a setup program from the two builds.
#   build-setup.sh [--target x86|x64] [--package FILE] <i686 bin folder> <x86_64 bin folder> <output .exe>
# x86 (the default) is the 32-bit setup program for 32-bit Windows, x64 the 64-bit one for
# 64-bit Windows (NSIS's amd64-unicode target); both from tools/setup/NimbrelObliva.nsi.
# The sparse package (--package, or else <x86_64 bin folder>/../package/NimbrelObliva.msix when
# the build made it) goes in with the step that registers it; without one there is no such step.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
target=x86 package=
while [ $# -gt 0 ]; do
  case "$1" in
    --target) target=$2; shift 2 ;;
    --package) package=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    *) break ;;
  esac
done
case "$target" in
  x86|x64) ;;
  *) echo "build-setup: unknown target '$target' (x86 or x64)" >&2; exit 2 ;;
esac
i686=$(cd "$1" && pwd) x86_64=$(cd "$2" && pwd)
mkdir -p "$(dirname "$3")"
out=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
[ -z "$package" ] && [ -f "$x86_64/../package/NimbrelObliva.msix" ] && package=$(cd "$x86_64/../package" && pwd)/NimbrelObliva.msix
with_package=()
[ -n "$package" ] && with_package=(-DPACKAGE_FILE="$package")
# The package's identity name, written once: in the manifest's template.
identity=$(sed -n 's/.*<Identity Name="\([^"]*\)".*/\1/p' "$here/../package/AppxManifest.xml.in")
[ -n "$identity" ] || { echo "build-setup: no Identity Name in tools/package/AppxManifest.xml.in" >&2; exit 2; }
with_package+=(-DPACKAGE_IDENTITY="$identity")
# The version, written once: in CMakeLists.txt's project().
version=$(bash "$here/../product-version.sh" "$here/../..")
makensis -V2 -DTARGET="$target" -DVERSION="$version" -DI686_DIR="$i686" -DX86_64_DIR="$x86_64" -DOUT_FILE="$out" "${with_package[@]}" "$here/NimbrelObliva.nsi"

#!/bin/bash
# Makes the setup program from the two builds.
#   build-setup.sh <i686 bin folder> <x86_64 bin folder> <output .exe>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
i686=$(cd "$1" && pwd) x86_64=$(cd "$2" && pwd)
mkdir -p "$(dirname "$3")"
out=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
makensis -V2 -DI686_DIR="$i686" -DX86_64_DIR="$x86_64" -DOUT_FILE="$out" "$here/NimbrelObliva.nsi"

#!/bin/bash
# Installs what the build and the tests need on Debian 12, and nothing when all of it is there.
# tools/main-job.sh, tools/test-all.sh and .ci/run all start with it, so the package list lives
# here only. The 32-bit Wine loader (wine32, from the i386 architecture) is installed only
# where this machine can execute 32-bit programs; elsewhere the 64-bit loader serves alone.
# Without root rights it prints the command that installs what is missing and fails.
#   tools/prerequisites.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/wine/wine-session.sh"

packages=(
  ca-certificates g++ make cmake googletest clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64 mingw-w64-tools
  wine wine64 xvfb xauth x11-apps imagemagick procps e2fsprogs util-linux strace nsis ntfs-3g
  dosfstools fusefat python3 openssl libxml2-utils unzip wixl msitools
)
add_i386=0
# The probe runs a 32-bit program itself, so it answers before any 32-bit package is here.
if wine_host32_probe; then
  packages+=(wine32:i386)
  dpkg --print-foreign-architectures | grep -x i386 >/dev/null || add_i386=1
fi

missing=()
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && [ $add_i386 = 0 ]; then
  echo "== prerequisites: all installed"
  exit 0
fi

install_cmd="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
[ $add_i386 = 1 ] && install_cmd="dpkg --add-architecture i386 && $install_cmd"
if [ "$(id -u)" != 0 ]; then
  echo "== prerequisites missing: ${missing[*]}"
  echo "   as root, run:  $install_cmd"
  exit 1
fi

echo "== installing prerequisites: ${missing[*]}"
log=$(mktemp /tmp/nimbrel-apt.XXXXXX)
export DEBIAN_FRONTEND=noninteractive
if ! bash -c "$install_cmd" >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "== installing prerequisites failed; the whole log is $log"
  exit 1
fi
rm -f "$log"
echo "== prerequisites installed"

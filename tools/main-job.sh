#!/bin/bash
# Builds both deliverables for both architectures and runs the main job under Wine.
# For now the main job is iconhost.exe, the one finished program: it must end at once with
# exit code 0. The erase itself joins this script when the context-menu handler exists.
#   tools/main-job.sh            (from the project root)
set -u
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d /tmp/nimbrel-main.XXXXXX)
trap 'WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
for arch in i686 x86_64; do
  echo "== building $arch"
  cmake -S . -B build/$arch -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch-w64-mingw32.cmake" \
    >"$work/$arch-configure.log" 2>&1 || { cat "$work/$arch-configure.log"; exit 1; }
  cmake --build build/$arch -j"$(nproc)" --target Erase iconhost >"$work/$arch-build.log" 2>&1 \
    || { tail -n 60 "$work/$arch-build.log"; exit 1; }
  echo "   build/$arch/bin/Erase.dll, build/$arch/bin/iconhost.exe"
done
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
echo "== starting Wine (a new prefix takes a few seconds)"
wineboot -i >"$work/wineboot.log" 2>&1
rc=0
for arch in i686 x86_64; do
  tools/wine-run.sh build/$arch/bin/iconhost.exe --any arguments >/dev/null
  code=$?
  echo "== iconhost.exe ($arch) under Wine: exit code $code"
  [ $code = 0 ] || rc=1
done
[ $rc = 0 ] && echo "main job: OK" || echo "main job: FAILED"
exit $rc

#!/bin/bash
# Builds both deliverables for both architectures, makes the installers (the two setup programs
# and the two MSI packages, in out/) and runs the main job: an erase driven the
# way Explorer drives it. shellhost.exe registers Erase.dll, builds the shell's item menu for
# the selection with the handler's "&Erase" in it, shows it, invokes the item, answers the
# confirmation and lets the progress dialog run; pictures of the menu, the confirmation and
# the progress dialog are saved as PNG files.
#
#   tools/main-job.sh [--arch i686|x86_64] [--shots FOLDER] [PATH...]
#
# Without paths a sample tree (files of several sizes, a read-only file, a nested folder) is
# made and erased. With paths, those are erased instead (Unix paths or Windows paths; they
# must share one parent folder, as a selection in one Explorer window does), and the person at
# the display answers the menu and the confirmation. Runs on $DISPLAY when there is one and
# under Xvfb otherwise. The default architecture is x86_64, as 64-bit Explorer loads it.
# It installs what is missing first (tools/prerequisites.sh). A selection that holds a Unix
# symbolic link is refused before anything runs: Wine shows a link to a file as the file
# itself, so erasing through it would overwrite the target outside the selection. The i686
# build is always made, but runs only where this machine executes 32-bit programs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash tools/prerequisites.sh || exit 1
arch=x86_64
shots=$root/out/main-job
paths=()
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch=$2; shift 2 ;;
    --shots) shots=$2; shift 2 ;;
    *) paths+=("$1"); shift ;;
  esac
done
case "$arch" in
  i686|x86_64) ;;
  *) echo "main job: unknown architecture '$arch' (i686 or x86_64)"; exit 2 ;;
esac
source "$root/tools/wine/wine-session.sh"
wine_host_init
if [ "$arch" = i686 ] && [ "$NIMBREL_HOST32" = 0 ]; then
  echo "main job: the i686 build cannot run here: $NIMBREL_HOST32_WHY"
  exit 2
fi
# Links inside a selection, or a selected link, found on the Unix side (Windows paths are
# looked at once Wine can translate them, before the erase).
refuse_links() {  # unix paths...
  local links
  links=$(find "$@" -type l 2>/dev/null) || true
  [ -z "$links" ] && return 0
  echo "main job: the selection holds symbolic links, so nothing is erased:"
  echo "$links" | sed 's/^/   /'
  return 1
}
unix_paths=()
for p in "${paths[@]}"; do
  case "$p" in
    [A-Za-z]:\\*) ;;
    *) unix_paths+=("$p") ;;
  esac
done
if [ ${#unix_paths[@]} -gt 0 ]; then refuse_links "${unix_paths[@]}" || exit 1; fi

work=$(mktemp -d /tmp/nimbrel-main.XXXXXX)
cleanup() {
  set +e  # all of it, and the run's exit code kept
  wine_session_end
  if [ -n "$wine_session_failed" ]; then echo "== logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

for a in i686 x86_64; do
  echo "== building $a"
  cmake -S . -B build/$a -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$a-w64-mingw32.cmake" \
    >"$work/$a-configure.log" 2>&1 || { cat "$work/$a-configure.log"; exit 1; }
  # The x86_64 build also makes the sparse package that the setup programs carry.
  targets=(Erase iconhost shellhost)
  [ $a = x86_64 ] && targets+=(nimbrel_package)
  cmake --build build/$a -j"$(nproc)" --target "${targets[@]}" >"$work/$a-build.log" 2>&1 \
    || { tail -n 60 "$work/$a-build.log"; exit 1; }
  echo "   build/$a/bin/Erase.dll, build/$a/bin/iconhost.exe"
  [ $a = x86_64 ] && echo "   build/$a/package/NimbrelObliva.msix"
done
[ "$NIMBREL_HOST32" = 0 ] && echo "   (the i686 build is not run here: $NIMBREL_HOST32_WHY)"
version=$(bash "$root/tools/product-version.sh" "$root") || exit 1
echo "== making the setup programs (32-bit Windows, 64-bit Windows)"
for setup in x86:NimbrelObliva-$version-setup.exe x64:NimbrelObliva-$version-setup-x64.exe; do
  tools/setup/build-setup.sh --target "${setup%%:*}" build/i686/bin build/x86_64/bin "out/${setup#*:}" \
    >"$work/setup.log" 2>&1 || { cat "$work/setup.log"; exit 1; }
  echo "   out/${setup#*:}"
done
echo "== making the MSI packages (64-bit Windows, 32-bit Windows)"
for msi in x64 x86; do
  tools/msi/build-msi.sh --target $msi build/i686/bin build/x86_64/bin "out/NimbrelObliva-$version-$msi.msi" \
    >"$work/msi.log" 2>&1 || { cat "$work/msi.log"; exit 1; }
  echo "   out/NimbrelObliva-$version-$msi.msi"
done

[ -z "${DISPLAY:-}" ] && echo "== no display: running under Xvfb"
echo "== starting Wine in a new prefix (a few seconds)"
wine_session_start "$work" managed || exit 1

answer=()
if [ ${#paths[@]} -eq 0 ]; then
  sample=$work/sample
  mkdir -p "$sample/nested/deeper"
  printf 'a few bytes' >"$sample/small.txt"
  head -c 5000 /dev/urandom >"$sample/just-under-5k.bin"
  head -c 300000 /dev/urandom >"$sample/medium.bin"
  head -c 48000000 /dev/urandom >"$sample/large.bin"
  printf 'read-only' >"$sample/read-only.txt"
  printf 'inside' >"$sample/nested/inner.txt"
  head -c 70000 /dev/urandom >"$sample/nested/deeper/photo.raw"
  paths=("$sample/small.txt" "$sample/just-under-5k.bin" "$sample/medium.bin" "$sample/large.bin"
         "$sample/read-only.txt" "$sample/nested")
  echo "== sample tree:"
  (cd "$sample" && find . -type f -printf '   %p  %s bytes\n' | sort)
  winpaths=()
  for p in "${paths[@]}"; do winpaths+=("$(winepath -w "$p" 2>/dev/null)") || true; done
  # Read-only as Windows sees it (the DOS attribute is kept in the file's extended attribute
  # when the file system has them; the Unix mode is the fallback Wine reads too).
  tools/wine/wine-run.sh attrib +r "$(winepath -w "$sample/read-only.txt" 2>/dev/null)" >/dev/null 2>&1 || true
  chmod a-w "$sample/read-only.txt"
  answer=(--yes)
else
  winpaths=()
  for p in "${paths[@]}"; do
    case "$p" in
      [A-Za-z]:\\*)
        refuse_links "$(winepath -u "$p" 2>/dev/null)" || exit 1
        winpaths+=("$p") ;;
      *) winpaths+=("$(winepath -w "$(realpath "$p")" 2>/dev/null)") || true ;;
    esac
  done
  echo "== pick \"&Erase\" in the menu and answer the question on display $DISPLAY"
fi

rm -rf "$shots" && mkdir -p "$shots"
echo "== erasing ${#winpaths[@]} selected items through shellhost.exe ($arch)"
rc=0
tools/wine/wine-run.sh "build/$arch/bin/shellhost.exe" "${answer[@]}" --shots "$(winepath -w "$shots")" "${winpaths[@]}" \
  >"$work/shellhost.log" 2>&1 || rc=$?
sed 's/^/   /' "$work/shellhost.log"
if command -v convert >/dev/null; then
  for f in "$shots"/*.bmp; do
    [ -e "$f" ] || continue
    convert "$f" "${f%.bmp}.png" 2>/dev/null && rm -f "$f"
  done
fi
echo "== pictures of the menu, the confirmation and the progress dialog in $shots:"
ls "$shots" | sed 's/^/   /'
if [ -n "${sample:-}" ]; then
  left=$(find "$sample" -mindepth 1 | wc -l)
  echo "== left in the sample tree: $left entries"
  [ "$left" = 0 ] || rc=1
fi
[ $rc = 0 ] && echo "main job: OK" || echo "main job: FAILED (exit code $rc)"
exit $rc

#!/bin/bash
# A drive's free-space clean against a plain fill of the same space: on an ext4 image of
# SIZE MiB (1024 unless told; -m 0, so that no blocks are kept for root), loop-mounted and
# mapped as drive S: under Wine, in turns over RUNS runs (3 unless told):
#  - dd if=/dev/zero bs=16M oflag=direct until the disk is full, then rm and sync;
#  - the same with conv=fsync instead of direct writes (through the cache, one flush at the end);
#  - clean_one_drive.exe S:\ (the x86_64 build under Wine): chaotic data in 16 MiB blocks,
#    each forced to the disk, the record phase, every file scrubbed and deleted.
# Prints the machine, the free space each run found, each contender's time (min / median /
# max), its time per GiB of free space and the speed ratios (dd's time over the clean's: above
# 1 means the clean was faster), taken within each run. Nothing is asserted. Needs root (for
# the loop mount).
#   bench/run-fill-benchmark.sh [SIZE_MIB]   (BENCH_DIR picks where the image lies; RUNS)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
size_mib=${1:-1024}
runs=${RUNS:-3}
source "$root/bench/bench-session.sh"
[ "$(id -u)" = 0 ] || { echo "the fill benchmark mounts an image: run it as root"; exit 1; }

echo "machine: $(nproc) cores, Linux $(uname -r) ($(uname -m)), load average $(cut -d' ' -f1-3 /proc/loadavg)"
cmake -S "$root" -B "$root/build/x86_64" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$root/build/x86_64" --target clean_one_drive -j3 >"$log" 2>&1 || { cat "$log"; exit 1; }
wine_session_start "$work" || exit 1

dir=$(mktemp -d "${BENCH_DIR:-/tmp}/nimbrel-fill.XXXXXX")
mkdir "$dir/disk"
truncate -s "${size_mib}m" "$dir/ext4.img"
mkfs.ext4 -q -F -m 0 "$dir/ext4.img"
mount -o loop "$dir/ext4.img" "$dir/disk"
chmod 0777 "$dir/disk"
unmount() { umount "$dir/disk" 2>/dev/null || umount -l "$dir/disk" 2>/dev/null || true; }
trap 'unmount; rm -f "$WINEPREFIX/dosdevices/s:"; bench_cleanup' EXIT
rm -f "$WINEPREFIX/dosdevices/s:"
ln -s "$dir/disk" "$WINEPREFIX/dosdevices/s:"
echo "== free-space fill of an ext4 image of $size_mib MiB ($dir), $runs runs"

free_bytes() { df -B1 --output=avail "$dir/disk" | tail -1 | tr -d ' '; }
timed() {  # name, command...: appends the seconds to $work/<name>
  local name=$1; shift
  sync
  local t0 t1
  t0=$(now)
  "$@" >"$log" 2>&1 || true
  sync
  t1=$(now)
  echo "$t1 - $t0" | bc -l >>"$work/$name"
}
dd_direct() { dd if=/dev/zero of="$dir/disk/fill" bs=16M oflag=direct status=none; rm -f "$dir/disk/fill"; }
dd_fsync() { dd if=/dev/zero of="$dir/disk/fill" bs=16M conv=fsync status=none; rm -f "$dir/disk/fill"; }
clean() {
  "$root/tools/wine/wine-run.sh" "$root/build/x86_64/bin/clean_one_drive.exe" 'S:\' >"$work/clean.log" 2>&1
  grep -q '^outcome 1 ' "$work/clean.log" || { echo "the clean did not finish:"; cat "$work/clean.log"; }
}
for run in $(seq 1 "$runs"); do
  free_bytes >>"$work/free"
  # A turning order, so that no contender always runs first.
  case $((run % 3)) in
    1) order="dd_direct dd_fsync clean" ;;
    2) order="dd_fsync clean dd_direct" ;;
    0) order="clean dd_direct dd_fsync" ;;
  esac
  for c in $order; do timed "$c" "$c"; done
  [ -z "$(ls -A "$dir/disk" | grep -v '^lost+found$')" ] || echo "left on the disk after run $run: $(ls -A "$dir/disk")"
done

stats() { sort -g "$1" | awk '{v[NR]=$1} END {printf "%.2f / %.2f / %.2f", v[1], v[int((NR+1)/2)], v[NR]}'; }
median() { sort -g "$1" | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
free=$(median "$work/free")
gib=$(echo "$free / 1073741824" | bc -l)
printf "free space found: %.3f GiB (median over the runs)\n" "$gib"
for c in dd_direct dd_fsync clean; do
  printf "%-10s %s s, %.2f s per GiB\n" "$c" "$(stats "$work/$c")" "$(echo "$(median "$work/$c") / $gib" | bc -l)"
done
for ref in dd_direct dd_fsync; do
  paste "$work/$ref" "$work/clean" | awk '{print $1 / $2}' >"$work/ratio-$ref"
  echo "speed against $ref (its time / the clean's): $(stats "$work/ratio-$ref")"
done

#!/bin/bash
# Builds and runs the benchmarks once, printing figures and ratios (nothing is asserted):
#  - generator throughput, natively (optimised, no sanitizers) and as the x86_64 build under
#    Wine, against memset of the same buffer;
#  - EraseFile at one pass on a 1 GiB file (x86_64 build under Wine), against an in-place
#    overwrite with dd (zeros, 16 MiB blocks, fdatasync) and shred -n 1, each on an identical
#    copy of the same file, in this run.
#   bench/run-benchmarks.sh            (from anywhere; BENCH_DIR picks the scratch folder)
set -eu
cd "$(dirname "$0")/.."
root=$PWD
log=$(mktemp /tmp/nimbrel-bench-log.XXXXXX)
trap 'rm -f "$log"' EXIT

cmake -S "$root" -B "$root/build/bench-native" -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$root/build/bench-native" --target benchmarks -j4 >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake -S "$root" -B "$root/build/x86_64" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$root/build/x86_64" --target benchmarks -j4 >"$log" 2>&1 || { cat "$log"; exit 1; }

echo "== generator, native"
"$root/build/bench-native/bin/bench_generator"
echo "== generator, x86_64 under Wine"
"$root/tools/wine-run.sh" "$root/build/x86_64/bin/bench_generator.exe"

dir=$(mktemp -d "${BENCH_DIR:-/tmp}/nimbrel-bench.XXXXXX")
trap 'rm -f "$log"; rm -rf "$dir"' EXIT
echo "== erase of 1 GiB at one pass (scratch folder $dir)"
head -c 1073741824 /dev/urandom >"$dir/erase.bin"
cp "$dir/erase.bin" "$dir/dd.bin"
cp "$dir/erase.bin" "$dir/shred.bin"
sync

now() { date +%s.%N; }
t0=$(now)
dd if=/dev/zero of="$dir/dd.bin" bs=16M count=64 conv=notrunc,fdatasync status=none
t1=$(now)
shred -n 1 "$dir/shred.bin"
t2=$(now)
winpath="Z:$(echo "$dir/erase.bin" | tr / '\\')"
"$root/tools/wine-run.sh" "$root/build/x86_64/bin/bench_erase_file.exe" "$winpath" >"$log" 2>&1 || { cat "$log"; exit 1; }
tr -d '\r' <"$log"
erase=$(tr -d '\r' <"$log" | sed -n 's/^erase_seconds //p')
dd_s=$(echo "$t1 - $t0" | bc -l)
shred_s=$(echo "$t2 - $t1" | bc -l)
[ -e "$dir/erase.bin" ] && echo "WARNING: the erased file is still there"
printf 'dd zeros, 16 MiB blocks, fdatasync: %7.3f s  %8.1f MB/s\n' "$dd_s" "$(echo "1073.741824 / $dd_s" | bc -l)"
printf 'shred -n 1:                         %7.3f s  %8.1f MB/s\n' "$shred_s" "$(echo "1073.741824 / $shred_s" | bc -l)"
printf 'EraseFile, one pass:                %7.3f s  %8.1f MB/s\n' "$erase" "$(echo "1073.741824 / $erase" | bc -l)"
printf 'ratio EraseFile time / dd time:     %7.3f\n' "$(echo "$erase / $dd_s" | bc -l)"
printf 'ratio EraseFile time / shred time:  %7.3f\n' "$(echo "$erase / $shred_s" | bc -l)"

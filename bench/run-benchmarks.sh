#!/bin/bash
# Builds and runs the benchmarks once, printing figures and ratios (nothing is asserted):
#  - generator throughput of each kernel (scalar, SSE2, AVX2), natively (optimised, no
#    sanitizers) and as the x86_64 and i686 builds under Wine, against memset of the same
#    buffer;
#  - EraseFile on a 1 GiB file at the settings 1 and 3 (x86_64 build under Wine), against the
#    raw in-place overwrite with dd (zeros, 16 MiB blocks, fdatasync), once per pass, and
#    shred -n 1 / -n 3, each on an identical copy of the same file, in this run. EraseFile is
#    timed to its last pass's flush (the overwrite) and whole (with the move and the delete,
#    compared also with dd followed by rm). Ratios are speeds: above 1 means EraseFile was
#    faster.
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
cmake -S "$root" -B "$root/build/i686" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$root/build/i686" --target benchmarks -j4 >"$log" 2>&1 || { cat "$log"; exit 1; }

echo "== generator, native"
"$root/build/bench-native/bin/bench_generator"
echo "== generator, x86_64 under Wine"
"$root/tools/wine-run.sh" "$root/build/x86_64/bin/bench_generator.exe"
echo "== generator, i686 under Wine"
source "$root/tools/wine-session.sh"
wine_host_init
if [ "$NIMBREL_HOST32" = 1 ]; then
  "$root/tools/wine-run.sh" "$root/build/i686/bin/bench_generator.exe"
else
  echo "skipped: $NIMBREL_HOST32_WHY"
fi

dir=$(mktemp -d "${BENCH_DIR:-/tmp}/nimbrel-bench.XXXXXX")
trap 'rm -f "$log"; rm -rf "$dir"' EXIT
head -c 1073741824 /dev/urandom >"$dir/master.bin"
now() { date +%s.%N; }
winpath="Z:$(echo "$dir/erase.bin" | tr / '\\')"

for passes in 1 3; do
  echo "== erase of 1 GiB at setting $passes (scratch folder $dir)"
  for name in erase dd shred; do cp "$dir/master.bin" "$dir/$name.bin"; done
  sync
  t0=$(now)
  for pass in $(seq "$passes"); do
    dd if=/dev/zero of="$dir/dd.bin" bs=16M count=64 conv=notrunc,fdatasync status=none
  done
  t1=$(now)
  rm "$dir/dd.bin"
  t1r=$(now)
  shred -n "$passes" "$dir/shred.bin"
  t2=$(now)
  "$root/tools/wine-run.sh" "$root/build/x86_64/bin/bench_erase_file.exe" "$winpath" "$passes" >"$log" 2>&1 || { cat "$log"; exit 1; }
  tr -d '\r' <"$log"
  erase=$(tr -d '\r' <"$log" | sed -n 's/^erase_seconds //p')
  overwrite=$(tr -d '\r' <"$log" | sed -n 's/^erase_overwrite_seconds //p')
  dd_s=$(echo "$t1 - $t0" | bc -l)
  rm_s=$(echo "$t1r - $t1" | bc -l)
  shred_s=$(echo "$t2 - $t1r" | bc -l)
  [ -e "$dir/erase.bin" ] && echo "WARNING: the erased file is still there"
  rm -f "$dir/shred.bin"
  mb=$(echo "1073.741824 * $passes" | bc -l)
  printf 'dd zeros, 16 MiB, fdatasync, x%d:    %7.3f s  %8.1f MB/s  (then rm: %.3f s)\n' "$passes" "$dd_s" "$(echo "$mb / $dd_s" | bc -l)" "$rm_s"
  printf 'shred -n %d:                        %7.3f s  %8.1f MB/s\n' "$passes" "$shred_s" "$(echo "$mb / $shred_s" | bc -l)"
  printf 'EraseFile, setting %d, overwrite:   %7.3f s  %8.1f MB/s  (to the last pass flushed)\n' "$passes" "$overwrite" "$(echo "$mb / $overwrite" | bc -l)"
  printf 'EraseFile, setting %d, whole:       %7.3f s  %8.1f MB/s  (with the move and the delete)\n' "$passes" "$erase" "$(echo "$mb / $erase" | bc -l)"
  printf 'speed ratio, EraseFile overwrite / dd:      %6.3f\n' "$(echo "$dd_s / $overwrite" | bc -l)"
  printf 'speed ratio, whole EraseFile / dd + rm:     %6.3f\n' "$(echo "($dd_s + $rm_s) / $erase" | bc -l)"
  printf 'speed ratio, whole EraseFile / dd:          %6.3f\n' "$(echo "$dd_s / $erase" | bc -l)"
  printf 'speed ratio, whole EraseFile / shred:       %6.3f\n' "$(echo "$shred_s / $erase" | bc -l)"
done

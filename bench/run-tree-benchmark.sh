#!/bin/bash
# Erasing a tree of many small files: 10,000 files of 100 to 4,195 bytes in 100 folders.
# The x86_64 build's ErasePath (automatic passes: 5 below 1,024 bytes, 3 up to 5,119, each
# forced to the disk) under Wine, against rm -rf and shred -u (three passes, each synced,
# then the folders removed) on identical copies of the tree in the same run. Prints the
# times, the ratios (speeds: above 1 means the erase was faster) and the erase's working set
# every 500 files. Nothing is asserted.
#   bench/run-tree-benchmark.sh [FOLDERS [FILES_PER_FOLDER]]   (BENCH_DIR picks the scratch folder)
set -eu
cd "$(dirname "$0")/.."
root=$PWD
folders=${1:-100}
per_folder=${2:-100}
log=$(mktemp /tmp/nimbrel-bench-log.XXXXXX)
dir=$(mktemp -d "${BENCH_DIR:-/tmp}/nimbrel-tree.XXXXXX")
trap 'rm -f "$log"; rm -rf "$dir"' EXIT

cmake -S "$root" -B "$root/build/x86_64" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$root/build/x86_64" --target bench_erase_tree -j4 >"$log" 2>&1 || { cat "$log"; exit 1; }

# One master tree, copied three times, so that every contender gets the same files.
perl -e '
  my ($top, $folders, $per) = @ARGV;
  mkdir $top or die;
  for my $f (0 .. $folders - 1) {
    mkdir "$top/folder$f" or die;
    for my $i (0 .. $per - 1) {
      my $size = 100 + (($f * $per + $i) * 397) % 4096;
      open(my $out, ">", "$top/folder$f/file$i.dat") or die;
      print $out join("", map { chr(($_ * 31 + $i + $f) & 255) } 1 .. $size);
      close $out;
    }
  }' "$dir/master" "$folders" "$per_folder"
for name in erase rm shred; do cp -a "$dir/master" "$dir/$name"; done
files=$(find "$dir/master" -type f | wc -l)
bytes=$(du -sb "$dir/master" | cut -f1)
sync
now() { date +%s.%N; }

echo "== erase of a tree of $files files in $folders folders ($bytes bytes with the folders; scratch folder $dir)"
t0=$(now)
rm -rf "$dir/rm"
t1=$(now)
find "$dir/shred" -type f -exec shred -u {} +
rm -rf "$dir/shred"
t2=$(now)
winpath="Z:$(echo "$dir/erase" | tr / '\\')"
"$root/tools/wine-run.sh" "$root/build/x86_64/bin/bench_erase_tree.exe" "$winpath" >"$log" 2>&1 || true
tr -d '\r' <"$log"
erase=$(tr -d '\r' <"$log" | sed -n 's/^tree_seconds //p')
[ -e "$dir/erase" ] && echo "WARNING: the erased tree is still there"
rm_s=$(echo "$t1 - $t0" | bc -l)
shred_s=$(echo "$t2 - $t1" | bc -l)
printf 'rm -rf:                       %8.3f s\n' "$rm_s"
printf 'shred -u (3 passes) + rm -r:  %8.3f s\n' "$shred_s"
printf 'ErasePath (automatic passes): %8.3f s  %6.2f ms a file\n' "$erase" "$(echo "1000 * $erase / $files" | bc -l)"
printf 'speed ratio, ErasePath / rm -rf:    %8.4f\n' "$(echo "$rm_s / $erase" | bc -l)"
printf 'speed ratio, ErasePath / shred -u:  %8.3f\n' "$(echo "$shred_s / $erase" | bc -l)"

#!/bin/bash
# Erasing a tree of many small files: 10,000 files of 100 to 4,195 bytes in 100 folders.
# On identical copies of the tree, in one run:
#  - rm -rf;
#  - shred -u -n 3 on every file (three passes, each synced), then the folders removed;
#  - the x86_64 build's ErasePath under Wine at the automatic setting (5 passes below 1,024
#    bytes, 3 up to 5,119, each forced to the disk) and at the setting 3, the passes shred
#    makes, so that what is left between the two is the cost per file; each with where the
#    time went (the walk between files, showing the path with the reseed and the open,
#    waiting for filled blocks, writing, flushing, the close with the move and the delete,
#    the sound) and the working set every 500 files;
#  - the same tree at the automatic setting through the shell host (shellhost.exe --yes: the
#    handler, the confirmation and the progress dialog showing every path), from the answer
#    Yes to the dialog's end.
# Prints the machine on the first line, the times and the ratios (speeds: above 1 means the
# erase was faster). Nothing is asserted.
#   bench/run-tree-benchmark.sh [FOLDERS [FILES_PER_FOLDER]]   (BENCH_DIR picks the scratch folder)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
folders=${1:-100}
per_folder=${2:-100}
source "$root/bench/bench-session.sh"

echo "machine: $(nproc) cores, Linux $(uname -r) ($(uname -m)), load average $(cut -d' ' -f1-3 /proc/loadavg)"
cmake -S "$root" -B "$root/build/x86_64" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" >"$log" 2>&1 || { cat "$log"; exit 1; }
cmake --build "$root/build/x86_64" --target bench_erase_tree Erase shellhost -j4 >"$log" 2>&1 || { cat "$log"; exit 1; }
wine_session_start "$work" || exit 1

# One master tree, copied for every contender, so that each gets the same files.
dir=$(mktemp -d "${BENCH_DIR:-/tmp}/nimbrel-tree.XXXXXX")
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
for name in rm shred auto three road; do cp -a "$dir/master" "$dir/$name"; done
files=$(find "$dir/master" -type f | wc -l)
bytes=$(du -sb "$dir/master" | cut -f1)
sync
echo "== erase of a tree of $files files in $folders folders ($bytes bytes with the folders; scratch folder $dir)"
t0=$(now)
rm -rf "$dir/rm"
t1=$(now)
find "$dir/shred" -type f -exec shred -u -n 3 {} +
rm -rf "$dir/shred"
t2=$(now)
rm_s=$(echo "$t1 - $t0" | bc -l)
shred_s=$(echo "$t2 - $t1" | bc -l)

erase() {  # copy, setting: prints the log's figures, sets erase_s
  "$root/tools/wine/wine-run.sh" "$root/build/x86_64/bin/bench_erase_tree.exe" "$(win "$dir/$1")" "$2" >"$log" 2>&1 || true
  [ -e "$dir/$1" ] && echo "WARNING: the erased tree $1 is still there"
  erase_s=$(value "$log" tree_seconds)
  echo "   files $(value "$log" tree_files), failed $(value "$log" tree_failed), $erase_s s"
  echo "   where the time went (s): $(value "$log" tree_phase_seconds)"
  echo "   working set (MiB): before $(value "$log" tree_working_set_before_mib), peak $(value "$log" tree_peak_working_set_mib), every 500 files $(value "$log" tree_working_set_every_500_files_mib)"
}
echo "-- ErasePath, automatic setting"
erase auto 0
auto_s=$erase_s
echo "-- ErasePath, setting 3"
erase three 3
three_s=$erase_s

settings_file=$WINEPREFIX/drive_c/ProgramData/Nimbrel/Obliva/config.cfg
mkdir -p "$(dirname "$settings_file")"
printf '\x00' >"$settings_file"
"$root/tools/wine/wine-run.sh" "$root/build/x86_64/bin/shellhost.exe" --yes "$(win "$dir/road")" >"$log" 2>&1 || true
road_s=$(tr -d '\r' <"$log" | sed -n "s/^erase seconds, from Yes to the dialog's end: //p")
[ -e "$dir/road" ] && echo "WARNING: the tree erased through the shell host is still there"

printf 'rm -rf:                                  %8.3f s\n' "$rm_s"
printf 'shred -u -n 3 + rm -r:                   %8.3f s\n' "$shred_s"
printf 'ErasePath, automatic setting:            %8.3f s  %6.2f ms a file\n' "$auto_s" "$(echo "1000 * $auto_s / $files" | bc -l)"
printf 'ErasePath, setting 3:                    %8.3f s  %6.2f ms a file\n' "$three_s" "$(echo "1000 * $three_s / $files" | bc -l)"
printf 'shell host, automatic, Yes to the end:   %8.3f s  %6.2f ms a file\n' "$road_s" "$(echo "1000 * $road_s / $files" | bc -l)"
printf 'speed ratio, ErasePath automatic / rm -rf:        %8.4f\n' "$(echo "$rm_s / $auto_s" | bc -l)"
printf 'speed ratio, ErasePath automatic / shred -u:      %8.3f\n' "$(echo "$shred_s / $auto_s" | bc -l)"
printf 'speed ratio, ErasePath setting 3 / shred -u -n 3: %8.3f\n' "$(echo "$shred_s / $three_s" | bc -l)"
printf 'speed ratio, shell host automatic / ErasePath:    %8.3f\n' "$(echo "$auto_s / $road_s" | bc -l)"

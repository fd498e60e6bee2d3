#!/bin/bash
# Builds and runs the benchmarks, printing figures and ratios (nothing is asserted):
#  - the machine on the first line: its cores, the Linux kernel, the generator's kernel that
#    this processor runs, and the load average;
#  - generator throughput of each kernel (scalar, SSE2, AVX2), natively (optimised, no
#    sanitizers) and as the x86_64 and i686 builds under Wine, against memset of the same
#    buffer;
#  - the erase of a 1 GiB file at the settings 1 and 3 (x86_64 build under Wine), RUNS times
#    (3 unless told), each contender on its own fresh copy of the same file, written back to
#    the disk before it starts, in an order that turns from run to run:
#      dd            the raw in-place overwrite (zeros, 16 MiB blocks, fdatasync), once per
#                    pass, then rm of the file;
#      shred -n      shred's overwrite;
#      EraseFile     bench_erase_file: the overwrite (to the last pass's flush), the whole
#                    erase, and its phases (fill wait, write, flush, and the close, move and
#                    delete after the overwrite), with a plain MoveFileW and DeleteFileW of one
#                    more copy for the system's own cost of those two;
#      the road      shellhost.exe --yes: the handler, the confirmation answered Yes and the
#                    progress dialog, timed from the answer to the dialog's end (and the whole
#                    process, with its start, menu and confirmation, for reference).
#    Figures are min / median / max over the runs. Ratios are speeds (above 1 means the erase
#    was faster), taken within each run and given as the median with the range.
#   bench/run-benchmarks.sh            (from anywhere; BENCH_DIR picks the scratch folder,
#                                       RUNS the number of runs, SETTINGS the settings: "1 3")
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-3}
settings=${SETTINGS:-1 3}
source "$root/bench/bench-session.sh"

kernel=scalar
grep -qw sse2 /proc/cpuinfo && kernel=SSE2
grep -qw avx2 /proc/cpuinfo && kernel=AVX2
echo "machine: $(nproc) cores, Linux $(uname -r) ($(uname -m)), generator kernel $kernel, load average $(cut -d' ' -f1-3 /proc/loadavg)"

build() {  # build folder, target..., with the cmake arguments in $args
  local folder=$1
  shift
  cmake -S "$root" -B "$root/build/$folder" "${args[@]}" >"$log" 2>&1 || { cat "$log"; exit 1; }
  cmake --build "$root/build/$folder" --target "$@" -j4 >"$log" 2>&1 || { cat "$log"; exit 1; }
}
args=(-DCMAKE_BUILD_TYPE=Release)
build bench-native benchmarks
args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake")
build x86_64 benchmarks Erase shellhost
args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake")
build i686 benchmarks

# One prefix and one display for the whole run; the shell host needs the display.
wine_session_start "$work" || exit 1

echo "== generator, native"
"$root/build/bench-native/bin/bench_generator"
echo "== generator, x86_64 under Wine"
"$root/tools/wine/wine-run.sh" "$root/build/x86_64/bin/bench_generator.exe"
echo "== generator, i686 under Wine"
if [ "$NIMBREL_HOST32" = 1 ]; then
  "$root/tools/wine/wine-run.sh" "$root/build/i686/bin/bench_generator.exe"
else
  echo "skipped: $NIMBREL_HOST32_WHY"
fi

dir=$(mktemp -d "${BENCH_DIR:-/tmp}/nimbrel-bench.XXXXXX")
head -c 1073741824 /dev/urandom >"$dir/master.bin"
minus() { echo "$1 - $2" | bc -l; }
# A fresh copy of the master, on the disk and in the cache, as a file is before it is erased.
fresh() { cp "$dir/master.bin" "$dir/$1"; sync; sleep 1; }
# min / median / max of the numbers given
spread() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%7.3f / %7.3f / %7.3f", v[1], m, v[NR] }'
}
# The ratio a / b of each run, then their median with the range
ratios() {  # name of array a, name of array b
  local -n a=$1 b=$2
  local r=() i
  for i in "${!a[@]}"; do r+=("$(echo "${a[$i]} / ${b[$i]}" | bc -l)"); done
  printf '%s\n' "${r[@]}" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%6.3f  (%5.3f to %5.3f)", m, v[1], v[NR] }'
}
settings_file=$WINEPREFIX/drive_c/ProgramData/Nimbrel/Obliva/config.cfg

for passes in $settings; do
  echo "== erase of 1 GiB at setting $passes, $runs runs (scratch folder $dir)"
  dd_s=() rm_s=() ddrm_s=() shred_s=() over_s=() whole_s=() road_s=() process_s=()
  wait_s=() write_s=() flush_s=() after_s=() move_s=() delete_s=()
  mkdir -p "$(dirname "$settings_file")"
  printf "\\x$(printf '%02x' "$passes")" >"$settings_file"
  for run in $(seq "$runs"); do
    contenders=(dd shred erase road)
    for k in 0 1 2 3; do
      case ${contenders[$(((k + run) % 4))]} in
        dd)
          fresh dd.bin
          t0=$(now)
          for pass in $(seq "$passes"); do
            dd if=/dev/zero of="$dir/dd.bin" bs=16M count=64 conv=notrunc,fdatasync status=none
          done
          t1=$(now)
          rm "$dir/dd.bin"
          t2=$(now)
          dd_s+=("$(minus "$t1" "$t0")") rm_s+=("$(minus "$t2" "$t1")") ddrm_s+=("$(minus "$t2" "$t0")")
          ;;
        shred)
          fresh shred.bin
          t0=$(now)
          shred -n "$passes" "$dir/shred.bin"
          t1=$(now)
          rm "$dir/shred.bin"
          shred_s+=("$(minus "$t1" "$t0")")
          ;;
        erase)
          cp "$dir/master.bin" "$dir/probe.bin"
          fresh erase.bin
          "$root/tools/wine/wine-run.sh" "$root/build/x86_64/bin/bench_erase_file.exe" "$(win "$dir/erase.bin")" \
            "$passes" "$(win "$dir/probe.bin")" >"$log" 2>&1 || { cat "$log"; exit 1; }
          [ -e "$dir/erase.bin" ] && echo "WARNING: the erased file is still there"
          rm -f "$dir/probe.bin"
          over_s+=("$(value "$log" erase_overwrite_seconds)") whole_s+=("$(value "$log" erase_seconds)")
          read -r _ before _ fill _ write _ flush _ after <<<"$(value "$log" erase_phase_seconds)"
          wait_s+=("$fill") write_s+=("$write") flush_s+=("$flush") after_s+=("$after")
          move_s+=("$(value "$log" probe_move_seconds | cut -d' ' -f1)")
          delete_s+=("$(value "$log" probe_delete_seconds | cut -d' ' -f1)")
          if [ "$run" = 1 ]; then
            sed -n 's/^erase_\(kernel\|cores\|peak_working_set_growth_mib\) /   EraseFile \1: /p' "$log" | tr -d '\r' | tr _ ' '
          fi
          ;;
        road)
          fresh road.bin
          t0=$(now)
          "$root/tools/wine/wine-run.sh" "$root/build/x86_64/bin/shellhost.exe" --yes "$(win "$dir/road.bin")" \
            >"$log" 2>&1 || { cat "$log"; exit 1; }
          t1=$(now)
          road_s+=("$(tr -d '\r' <"$log" | sed -n "s/^erase seconds, from Yes to the dialog's end: //p")")
          process_s+=("$(minus "$t1" "$t0")")
          ;;
      esac
    done
  done
  printf '   %-58s %s\n' "seconds: min / median / max" ""
  printf '   %-58s %s\n' "dd, once per pass" "$(spread "${dd_s[@]}")"
  printf '   %-58s %s\n' "rm afterwards" "$(spread "${rm_s[@]}")"
  printf '   %-58s %s\n' "dd + rm" "$(spread "${ddrm_s[@]}")"
  printf '   %-58s %s\n' "shred -n $passes" "$(spread "${shred_s[@]}")"
  printf '   %-58s %s\n' "EraseFile, overwrite (to the last pass's flush)" "$(spread "${over_s[@]}")"
  printf '   %-58s %s\n' "EraseFile, whole (with the move and the delete)" "$(spread "${whole_s[@]}")"
  printf '   %-58s %s\n' "  phase: waiting for filled blocks" "$(spread "${wait_s[@]}")"
  printf '   %-58s %s\n' "  phase: writing" "$(spread "${write_s[@]}")"
  printf '   %-58s %s\n' "  phase: flushing (each pass)" "$(spread "${flush_s[@]}")"
  printf '   %-58s %s\n' "  phase: close, move and delete" "$(spread "${after_s[@]}")"
  printf '   %-58s %s\n' "  the system's MoveFileW of an identical file" "$(spread "${move_s[@]}")"
  printf '   %-58s %s\n' "  the system's DeleteFileW of an identical file" "$(spread "${delete_s[@]}")"
  printf '   %-58s %s\n' "the road (shellhost.exe --yes), Yes to the dialog's end" "$(spread "${road_s[@]}")"
  printf '   %-58s %s\n' "the road, the whole process (with start, menu, question)" "$(spread "${process_s[@]}")"
  printf '   %-58s %s\n' "speed ratios: median (range)" ""
  printf '   %-58s %s\n' "EraseFile overwrite / dd" "$(ratios dd_s over_s)"
  printf '   %-58s %s\n' "EraseFile whole / (dd + rm)" "$(ratios ddrm_s whole_s)"
  printf '   %-58s %s\n' "the road / (dd + rm)" "$(ratios ddrm_s road_s)"
  printf '   %-58s %s\n' "the road / dd" "$(ratios dd_s road_s)"
  printf '   %-58s %s\n' "EraseFile whole / shred" "$(ratios shred_s whole_s)"
done
rm -f "$settings_file"

# Shared by the benchmark scripts, sourced once $root is the project root: a work folder for
# the logs ($work, $log), the scratch folder $dir that the script makes later (on the disk
# BENCH_DIR picks), and tools/wine/wine-session.sh for the display and the prefix. At exit the
# session ends and both folders go.
source "$root/tools/wine/wine-session.sh"
work=$(mktemp -d /tmp/nimbrel-bench.XXXXXX)
log=$work/log
dir=
bench_cleanup() {
  set +e  # all of it, and the run's exit code kept
  wine_session_end
  rm -rf "$work"
  [ -n "$dir" ] && rm -rf "$dir"
}
trap bench_cleanup EXIT

now() { date +%s.%N; }
win() { winepath -w "$1" 2>/dev/null; }
value() { tr -d '\r' <"$1" | sed -n "s/^$2 //p"; }

#!/bin/bash
# Builds everything and runs the whole test suite:
#  - the native build of the portable code (with sanitizers), run directly;
#  - the i686 and x86_64 Windows builds, their test programs run under Wine.
# One Wine prefix serves the whole run; without a display, Xvfb provides one. It installs what
# is missing first (tools/prerequisites.sh). On a machine that executes no 32-bit program
# (or with NIMBREL_HOST32=0), Wine runs 64-bit only: the i686 build is still made and its
# files are checked, but its Wine tests, the 32-bit setup program's and the x86 MSI package's
# tests and the checks of the 64-bit ones that need a 32-bit side are reported as skipped.
# Ends with "N passed, N failed, N skipped"; a run that passes nothing fails.
#   tools/test-all.sh            (from the project root)
# No -e: a build or test that fails is counted, and the other builds and tests still run.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash "$root/tools/prerequisites.sh" || exit 1
jobs=$(nproc)
work=$(mktemp -d /tmp/nimbrel-tests.XXXXXX)
source "$root/tools/wine/wine-session.sh"
cleanup() {
  wine_session_end
  if [ -n "$wine_session_failed" ]; then echo "== logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

wine_session_start "$work" || exit 1
echo "== Wine prefix $WINEPREFIX, display $DISPLAY"
[ "$NIMBREL_HOST32" = 0 ] && echo "== 64-bit-only Wine: $NIMBREL_HOST32_WHY"

status=0
passed=0
failed=0
skipped=0
skip() {  # what, reason
  echo "SKIPPED: $1"
  echo "    reason: $2"
  skipped=$((skipped + 1))
}
run_build() {  # name, test jobs, all|static, cmake arguments...
  local name=$1 test_jobs=$2 which=$3
  shift 3
  local dir=$root/build/$name
  echo "== $name: configure and build"
  if ! cmake -S "$root" -B "$dir" "$@" >"$work/$name-configure.log" 2>&1; then
    cat "$work/$name-configure.log"; status=1; failed=$((failed + 1)); return
  fi
  if ! cmake --build "$dir" -j"$jobs" >"$work/$name-build.log" 2>&1; then
    tail -n 60 "$work/$name-build.log"; status=1; failed=$((failed + 1)); return
  fi
  local select=()
  if [ "$which" = static ]; then
    # Only the checks that read the built files; the programs themselves cannot run here.
    select=(-L static)
    local t
    for t in $(cd "$dir" && ctest -N -LE static | sed -n 's/^ *Test *#[0-9]*: *//p'); do
      skip "$name/$t (a Windows test program of the $name build)" "$NIMBREL_HOST32_WHY"
    done
  fi
  echo "== $name: tests"
  (cd "$dir" && ctest --output-on-failure -j"$test_jobs" --timeout 600 "${select[@]}") >"$work/$name-ctest.log" 2>&1 || status=1
  cat "$work/$name-ctest.log"
  local p f k
  p=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed' "$work/$name-ctest.log")
  k=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$work/$name-ctest.log")
  f=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$work/$name-ctest.log" | grep -cvE ' +Passed|\*\*\*Skipped')
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + k))
  [ $((p + f + k)) -gt 0 ] || { echo "== $name: CTest ran no test"; status=1; failed=$((failed + 1)); }
}

# The Windows test programs share one desktop, one prefix and one settings file (dialogs take
# the focus, the module writes its settings file when it starts), so they run one at a time.
run_build native "$jobs" all -DNIMBREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
i686_tests=all
[ "$NIMBREL_HOST32" = 0 ] && i686_tests=static
run_build i686 1 $i686_tests -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake"
run_build x86_64 1 all -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake"

# The setup programs carry both Windows builds, so their tests run once both are built: the
# 64-bit setup program in a 64-bit prefix on every machine (where no 32-bit program runs, the
# checks of the 32-bit side are reported as skipped, each with its reason), the 32-bit one in a
# 32-bit prefix where 32-bit programs run (reported as skipped elsewhere). Each check counts.
if [ -f "$root/build/i686/bin/Erase.dll" ] && [ -f "$root/build/x86_64/bin/Erase.dll" ]; then
  for target in x64 x86; do
    echo "== $target setup program: install, use and remove under Wine (a prefix of its own)"
    bash "$root/tests/setup/test-setup.sh" "$root" $target >"$work/setup-$target.log" 2>&1 || status=1
    cat "$work/setup-$target.log"
    passed=$((passed + $(grep -c '^PASS: ' "$work/setup-$target.log")))
    failed=$((failed + $(grep -c '^FAIL: ' "$work/setup-$target.log")))
    skipped=$((skipped + $(grep -c '^SKIPPED: ' "$work/setup-$target.log")))
    grep -q "^setup $target: [0-9]* passed" "$work/setup-$target.log" || { failed=$((failed + 1)); status=1; }
  done
  # The MSI packages the same way: the x64 package in a 64-bit prefix on every machine, the x86
  # package in a 32-bit prefix where 32-bit programs run (reported as skipped elsewhere).
  for target in x64 x86; do
    echo "== $target MSI package: install, use, upgrade and remove under Wine's msiexec (a prefix of its own)"
    bash "$root/tests/msi/test-msi.sh" "$root" $target >"$work/msi-$target.log" 2>&1 || status=1
    cat "$work/msi-$target.log"
    passed=$((passed + $(grep -c '^PASS: ' "$work/msi-$target.log")))
    failed=$((failed + $(grep -c '^FAIL: ' "$work/msi-$target.log")))
    skipped=$((skipped + $(grep -c '^SKIPPED: ' "$work/msi-$target.log")))
    grep -q "^msi $target: [0-9]* passed" "$work/msi-$target.log" || { failed=$((failed + 1)); status=1; }
  done
fi

echo "== all builds: native, i686 and x86_64 (CTest counts each test program as one test;"
echo "   the setup and MSI tests count each of their checks; a skipped test never counts as passed)"
[ $passed -gt 0 ] || { echo "== no test passed"; status=1; }
echo "$passed passed, $failed failed, $skipped skipped"
exit $status

#!/bin/bash
# Builds everything and runs the whole test suite:
#  - the native build of the portable code (with sanitizers), run directly;
#  - the i686 and x86_64 Windows builds, their test programs run under Wine.
# One Wine prefix serves the whole run; without a display, Xvfb provides one.
#   tools/test-all.sh            (from the project root)
set -u
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
work=$(mktemp -d /tmp/nimbrel-tests.XXXXXX)
source "$root/tools/wine-session.sh"
cleanup() {
  wine_session_end
  rm -rf "$work"
}
trap cleanup EXIT

wine_session_start "$work" || exit 1
echo "== Wine prefix $WINEPREFIX, display $DISPLAY"

status=0
passed=0
failed=0
run_build() {  # name, test jobs, cmake arguments...
  local name=$1 test_jobs=$2
  shift 2
  local dir=$root/build/$name
  echo "== $name: configure and build"
  if ! cmake -S "$root" -B "$dir" "$@" >"$work/$name-configure.log" 2>&1; then
    cat "$work/$name-configure.log"; status=1; return
  fi
  if ! cmake --build "$dir" -j"$jobs" >"$work/$name-build.log" 2>&1; then
    tail -n 60 "$work/$name-build.log"; status=1; failed=$((failed + 1)); return
  fi
  echo "== $name: tests"
  (cd "$dir" && ctest --output-on-failure -j"$test_jobs" --timeout 600) >"$work/$name-ctest.log" 2>&1 || status=1
  cat "$work/$name-ctest.log"
  local p f
  p=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed' "$work/$name-ctest.log")
  f=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(\*\*\*|Failed|Timeout|Not Run)' "$work/$name-ctest.log")
  passed=$((passed + p))
  failed=$((failed + f))
}

# The Windows test programs share one desktop, one prefix and one settings file (dialogs take
# the focus, the module writes its settings file when it starts), so they run one at a time.
run_build native "$jobs" -DNIMBREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_build i686 1 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake"
run_build x86_64 1 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake"

# The setup program carries both Windows builds, so its test runs once both are built.
if [ -f "$root/build/i686/bin/Erase.dll" ] && [ -f "$root/build/x86_64/bin/Erase.dll" ]; then
  echo "== setup program: install, use and remove under Wine (a prefix of its own)"
  bash "$root/tests/setup/test-setup.sh" "$root" >"$work/setup.log" 2>&1 || status=1
  cat "$work/setup.log"
  passed=$((passed + $(grep -c '^PASS: ' "$work/setup.log")))
  failed=$((failed + $(grep -c '^FAIL: ' "$work/setup.log")))
  grep -q '^setup: [0-9]* passed' "$work/setup.log" || { failed=$((failed + 1)); status=1; }
fi

echo "== all builds: native, i686 and x86_64 (CTest counts each test program as one test;"
echo "   the setup test counts each of its checks)"
echo "$passed passed, $failed failed"
exit $status

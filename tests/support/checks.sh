# The counted checks of the install tests, sourced by each: every check prints one PASS, FAIL
# or SKIPPED line (a failure with the end of its output, a skip with its reason), and finish
# prints the closing count that tools/test-all.sh adds up.
#   checks_begin LABEL          before the first check ("setup x64", "msi x86")
#   check NAME COMMAND...       runs the command; its output goes to $work/check.log
#   skip NAME REASON
#   finish                      "LABEL: N passed, N failed, N skipped"; fails when any failed
checks_begin() {
  checks_label=$1
  passed=0 failed=0 skipped=0
}
finish() {
  echo "$checks_label: $passed passed, $failed failed, $skipped skipped"
  [ $failed = 0 ]
}
skip() {  # name, reason
  echo "SKIPPED: $1"
  echo "    reason: $2"
  skipped=$((skipped + 1))
}
check() {  # name, command...
  local name=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    echo "PASS: $name"; passed=$((passed + 1))
  else
    echo "FAIL: $name"; sed 's/^/    /' "$work/check.log" | tail -n 30; failed=$((failed + 1))
  fi
}

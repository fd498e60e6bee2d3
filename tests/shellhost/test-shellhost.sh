#!/bin/bash
# The shell host's own test: erases a small tree the way Explorer does and checks what it
# reports and what is left; a path that does not exist makes it fail.
#   test-shellhost.sh <wine-run.sh> <shellhost.exe>
set -euo pipefail
source "$(dirname "$0")/../../tools/wine/wine-session.sh"
wine_host_init
runner=$1 host=$2
tree=$(mktemp -d /tmp/nimbrel-shellhost.XXXXXX)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/folder/inner"
printf 'one' >"$tree/a.txt"
head -c 100000 /dev/urandom >"$tree/b.bin"
printf 'deep' >"$tree/folder/inner/c.txt"
win() { winepath -w "$1" 2>/dev/null; }
fail=0

rc=0
"$runner" "$host" --yes "$(win "$tree/a.txt")" "$(win "$tree/b.bin")" "$(win "$tree/folder")" >"$tree.log" 2>&1 || rc=$?
cat "$tree.log"
grep -q '^status: All selected objects have been erased\.' "$tree.log" || { echo "FAIL: no full-success status"; fail=1; }
[ $rc = 0 ] || { echo "FAIL: exit code $rc after a full erase"; fail=1; }
left=$(find "$tree" -mindepth 1 | wc -l)
[ "$left" = 0 ] || { echo "FAIL: $left entries left"; find "$tree"; fail=1; }

printf 'kept' >"$tree/kept.txt"
rc=0
"$runner" "$host" --yes "$(win "$tree/kept.txt")" "$(win "$tree/missing.txt")" >"$tree.log" 2>&1 || rc=$?
cat "$tree.log"
[ $rc != 0 ] || { echo "FAIL: exit code 0 for a path that does not exist"; fail=1; }
[ "$(cat "$tree/kept.txt" 2>/dev/null)" = kept ] || { echo "FAIL: a refused selection was touched"; fail=1; }
# --item names the handler's item by its text: one the menu does not hold is refused, and
# nothing is asked or erased.
rc=0
"$runner" "$host" --item "&No such item" --yes "$(win "$tree/kept.txt")" >"$tree.log" 2>&1 || rc=$?
cat "$tree.log"
[ $rc = 3 ] && grep -q '^error: .*"&No such item"' "$tree.log" || { echo "FAIL: an item the menu does not hold was not refused ($rc)"; fail=1; }
[ "$(cat "$tree/kept.txt" 2>/dev/null)" = kept ] || { echo "FAIL: a refused item touched the selection"; fail=1; }
rm -f "$tree.log"
[ $fail = 0 ] && echo "PASS: shell host"
exit $fail

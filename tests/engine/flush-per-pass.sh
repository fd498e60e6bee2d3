#!/bin/bash
# Every pass is forced to the device before the next pass and before the file is renamed:
# Wine turns FlushFileBuffers into fsync, so strace counts the fsync and fdatasync calls made
# on the file while it still has its own name, and none may come under another name (after
# the move to the fixed name). A file of three blocks and one below one block, at one and at
# three passes. Needs strace; skipped without it (exit 77).
#   flush-per-pass.sh <wine-run.sh> <erase_one_file.exe>
set -euo pipefail
runner=$1 program=$2
command -v strace >/dev/null || { echo "SKIPPED: strace is not installed"; exit 77; }
source "$(dirname "$0")/../../tools/wine/wine-session.sh"
wine_host_init
work=$(mktemp -d /tmp/nimbrel-flush.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0
# size in bytes | setting
for c in "40000000|1" "40000000|3" "5000|3"; do
  size=${c%|*} passes=${c#*|}
  file=$work/passes-$passes-size-$size.bin
  head -c "$size" /dev/urandom >"$file"
  rc=0
  strace -f -y -qq -e trace=fsync,fdatasync -o "$work/strace.log" \
    "$runner" "$program" "$(winepath -w "$file" 2>/dev/null)" "$passes" >"$work/run.log" 2>&1 || rc=$?
  own=$(grep -cF "<$file>" "$work/strace.log") || true
  other=$(grep -F "<$work/" "$work/strace.log" | grep -cvF "<$file>") || true
  if [ $rc != 0 ] || [ -e "$file" ]; then
    echo "FAIL: $size bytes at $passes passes: exit code $rc, file left: $([ -e "$file" ] && echo yes || echo no)"
    cat "$work/run.log"; fail=1
  elif [ "$own" != "$passes" ] || [ "$other" != 0 ]; then
    echo "FAIL: $size bytes at $passes passes: $own flushes under its own name (want $passes), $other under another"
    grep -F "<$work/" "$work/strace.log" | sed 's/^/    /'; fail=1
  else
    echo "PASS: $size bytes at $passes passes: $own flushes, each before the rename"
  fi
done
exit $fail

#!/bin/bash
# Runs one Windows program under Wine for CTest and the scripts.
# Wine's background services inherit the standard handles and keep a pipe open long after
# the program ends, so the program's output goes to a file that is printed afterwards.
# Uses the caller's WINEPREFIX (tools/test-all.sh makes one per suite run); without one,
# a private prefix is made and removed again.
set -u
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
own_prefix=
if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=$(mktemp -d /tmp/nimbrel-wine.XXXXXX)
  export WINEPREFIX=$own_prefix/prefix
  wineboot -i >"$own_prefix/boot.log" 2>&1
fi
log=$(mktemp /tmp/nimbrel-wine-out.XXXXXX)
wine "$@" >"$log" 2>&1 </dev/null
rc=$?
cat "$log"
rm -f "$log"
if [ -n "$own_prefix" ]; then
  wineserver -k >/dev/null 2>&1
  rm -rf "$own_prefix"
fi
exit $rc

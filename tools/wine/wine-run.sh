#!/bin/bash
# Runs one Windows program under Wine for CTest and the scripts.
# Wine's background services inherit the standard handles and keep a pipe open long after
# the program ends, so the program's output goes to a file that is printed afterwards.
# Uses the caller's WINEPREFIX (tools/test-all.sh makes one per suite run); without one,
# a private prefix is made and removed again. On a machine without 32-bit execution Wine
# runs through the 64-bit loader alone (tools/wine/wine-session.sh), and a 32-bit program is
# refused with the reason.
set -euo pipefail
source "$(dirname "$0")/wine-session.sh"
wine_host_init
if [ "$NIMBREL_HOST32" = 0 ] && [ -f "${1:-}" ]; then
  # PE machine field: the 16-bit word after "PE\0\0", whose offset is at 0x3c.
  pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || true
  machine=$(od -An -tx2 -j$((${pe:-0} + 4)) -N2 "$1" 2>/dev/null | tr -d ' ') || true
  if [ "$machine" = 014c ]; then
    echo "wine-run: $1 is a 32-bit program, and $NIMBREL_HOST32_WHY"
    exit 1
  fi
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
wine_own_prefix_start
log=$(mktemp /tmp/nimbrel-wine-out.XXXXXX)
rc=0
wine "$@" >"$log" 2>&1 </dev/null || rc=$?
cat "$log"
rm -f "$log"
wine_own_prefix_end
exit $rc

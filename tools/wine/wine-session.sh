# Shared by the scripts that run Windows programs under Wine; source it, then call
#   wine_session_start <work folder> [managed]
# It gives the caller a display (Xvfb when DISPLAY is unset) and a new Wine prefix in the
# work folder, with a wineserver kept running, no sound driver, and, under Xvfb or unless
# "managed" is given, windows that Wine frames itself (there is no window manager to do it;
# they also open and close at once). wine_session_end stops both again. When either does not
# start, it says why in one line with the path of the log, and wine_session_failed is set so
# that the caller keeps the work folder.
#
# Some machines execute no 32-bit Linux program at all, and Debian's wine script tries the
# 32-bit loader first. wine_host_init finds out once which kind this machine is and exports
#   NIMBREL_HOST32=1   32-bit execution works: Wine runs as Debian sets it up;
#   NIMBREL_HOST32=0   it does not (NIMBREL_HOST32_WHY says why): wine, wineboot and winepath
#                      are taken from tools/wine/wine64-only/, which calls the 64-bit loader
#                      directly in a 64-bit-only prefix; only x86_64 programs run.
# Setting NIMBREL_HOST32=0 beforehand forces the 64-bit-only way on any machine.
#
# A script that also runs on its own (tools/test-all.sh gives the whole run one prefix) calls
#   wine_own_prefix_start
# instead: it keeps the caller's WINEPREFIX, and only without one makes a new prefix in a
# temporary folder, which wine_own_prefix_end stops and removes again. A prefix that does not
# start is not reported there: the program run in it fails and says why.
wine_session_xvfb_pid=
wine_session_failed=
wine_own_prefix=
wine_session_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Exit code 0 when this machine executes a 32-bit x86 Linux program: a 96-byte static ELF
# whose only instructions are exit(42) through int 0x80, so no 32-bit library is needed.
wine_host32_probe() {
  local dir probe rc
  dir=$(mktemp -d /tmp/nimbrel-host32.XXXXXX) || return 1
  probe=$dir/exit42
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00''\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00''\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >"$probe"
  chmod +x "$probe"
  rc=0
  "$probe" 2>/dev/null || rc=$?
  rm -rf "$dir"
  [ $rc = 42 ]
}

wine_host_init() {
  if [ -z "${NIMBREL_HOST32:-}" ]; then
    local out
    if [ -x /usr/lib/wine/wine ]; then
      if out=$(LC_ALL=C /usr/lib/wine/wine --version 2>&1); then
        NIMBREL_HOST32=1
      else
        NIMBREL_HOST32=0
        NIMBREL_HOST32_WHY="this machine cannot execute 32-bit programs (/usr/lib/wine/wine --version: ${out##*: })"
      fi
    elif wine_host32_probe; then
      NIMBREL_HOST32=0
      NIMBREL_HOST32_WHY="the 32-bit Wine loader is not installed (tools/prerequisites.sh installs it)"
    else
      NIMBREL_HOST32=0
      NIMBREL_HOST32_WHY="this machine cannot execute 32-bit programs"
    fi
  elif [ "$NIMBREL_HOST32" = 0 ] && [ -z "${NIMBREL_HOST32_WHY:-}" ]; then
    NIMBREL_HOST32_WHY="NIMBREL_HOST32=0 forces the 64-bit-only way"
  fi
  export NIMBREL_HOST32 NIMBREL_HOST32_WHY
  if [ "$NIMBREL_HOST32" = 0 ]; then
    case ":$PATH:" in
      *":$wine_session_dir/wine64-only:"*) ;;
      *) export PATH="$wine_session_dir/wine64-only:$PATH" ;;
    esac
    export WINELOADER=/usr/lib/wine/wine64 WINEARCH=win64
  fi
}

wine_session_start() {
  local work=$1 managed=${2:-}
  wine_host_init
  if [ -z "${DISPLAY:-}" ]; then
    # A display number of our own, taken by Xvfb's lock file (/tmp/.X<n>-lock), which is made
    # atomically and shared by every run on the machine. (With -displayfd Xvfb makes no lock
    # file and replaces another server's socket file, so two runs could end up on one display
    # and the first to stop would cut the other's windows off.) A taken number makes Xvfb stop
    # at once, and the next one is tried.
    local n tries ready i
    n=$((100 + RANDOM % 800))
    for tries in $(seq 1 40); do
      n=$((n + 1))
      [ -e "/tmp/.X$n-lock" ] && continue
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
      wine_session_xvfb_pid=$!
      ready=
      for i in $(seq 1 100); do
        kill -0 "$wine_session_xvfb_pid" 2>/dev/null || break
        if [ -S "/tmp/.X11-unix/X$n" ] && [ "$(cat "/tmp/.X$n-lock" 2>/dev/null | tr -d ' ')" = "$wine_session_xvfb_pid" ]; then
          ready=1; break
        fi
        sleep 0.1
      done
      [ -n "$ready" ] && break
      kill "$wine_session_xvfb_pid" 2>/dev/null || true
      wine_session_xvfb_pid=
      grep -q 'already active\|server already running' "$work/xvfb.log" || break
    done
    if [ -z "$wine_session_xvfb_pid" ]; then
      wine_session_failed=1
      echo "Xvfb did not start: $(grep -v '^\s*$' "$work/xvfb.log" 2>/dev/null | tail -n 1); log: $work/xvfb.log"
      return 1
    fi
    export DISPLAY=:$n
    managed=
  fi
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local rc=0
  wineboot -i >"$work/wineboot.log" 2>&1 || rc=$?
  if [ $rc != 0 ] || [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
    wine_session_failed=1
    echo "Wine did not start (wineboot -i exited $rc): $(grep -v '^\s*$' "$work/wineboot.log" | tail -n 1); log: $work/wineboot.log"
    return 1
  fi
  wineserver -p >/dev/null 2>&1 || true
  rc=0
  wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /t REG_SZ /d '' /f >"$work/reg.log" 2>&1 || rc=$?
  if [ -z "$managed" ] && [ $rc = 0 ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >>"$work/reg.log" 2>&1 || rc=$?
  fi
  if [ $rc != 0 ]; then
    wine_session_failed=1
    echo "Wine cannot run programs in the new prefix (wine reg exited $rc): $(grep -v '^\s*$' "$work/reg.log" | tail -n 1); log: $work/reg.log"
    return 1
  fi
}

wine_session_end() {
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "$wine_session_xvfb_pid" ]; then kill "$wine_session_xvfb_pid" 2>/dev/null || true; fi
  wine_session_xvfb_pid=
}

wine_own_prefix_start() {
  wine_host_init
  [ -z "${WINEPREFIX:-}" ] || return 0
  wine_own_prefix=$(mktemp -d /tmp/nimbrel-wine.XXXXXX)
  export WINEPREFIX=$wine_own_prefix/prefix WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  wineboot -i >"$wine_own_prefix/boot.log" 2>&1 || true
}

wine_own_prefix_end() {
  [ -n "$wine_own_prefix" ] || return 0
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$wine_own_prefix"
  wine_own_prefix=
}

# Shared by the scripts that run Windows programs under Wine; source it, then call
#   wine_session_start <work folder> [managed]
# It gives the caller a display (Xvfb when DISPLAY is unset) and a new Wine prefix in the
# work folder, with a wineserver kept running, no sound driver, and, under Xvfb or unless
# "managed" is given, windows that Wine frames itself (there is no window manager to do it;
# they also open and close at once). wine_session_end stops both again.
wine_session_xvfb_pid=

wine_session_start() {
  local work=$1 managed=${2:-}
  if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display number itself and writes it to the file.
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -nolisten local 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    wine_session_xvfb_pid=$!
    local i
    for i in $(seq 1 100); do
      [ -s "$work/display" ] && break
      sleep 0.1
    done
    if [ ! -s "$work/display" ]; then
      echo "Xvfb did not start:"; cat "$work/xvfb.log"
      return 1
    fi
    export DISPLAY=:$(head -n 1 "$work/display")
    managed=
  fi
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot -i >"$work/wineboot.log" 2>&1
  wineserver -p >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /t REG_SZ /d '' /f >"$work/reg.log" 2>&1
  if [ -z "$managed" ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >>"$work/reg.log" 2>&1
  fi
}

wine_session_end() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
  [ -n "$wine_session_xvfb_pid" ] && kill "$wine_session_xvfb_pid" 2>/dev/null
  wine_session_xvfb_pid=
}

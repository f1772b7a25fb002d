#!/usr/bin/env bash
# A far end behind a COM port of wine: a pseudo-terminal of the Linux side whose other end echoes
# every byte it gets (socat) or is the simulated programmer (kvr7sim --pty), made the COM port by
# a link in $WINEPREFIX/dosdevices (wine opens COMn through dosdevices/comn).  For the Windows
# tests of the COM line (they read the port's name from KVR7_TEST_COM) and for trying kvr7c.exe
# on a port.
#
#   scripts/wine_com_peer.sh start PORT DIR echo
#   scripts/wine_com_peer.sh start PORT DIR sim [SIM_OPTIONS [KVR7SIM]]
#   scripts/wine_com_peer.sh stop PORT DIR
#
# PORT is COM1 to COM256 (any case); DIR a directory of the caller's that holds the peer's pid
# (PORT.pid), its pseudo-terminal's link (PORT.pty), and with sim its trace (PORT.trace) and
# command log (PORT.log).  WINEPREFIX must name the prefix the Windows programs run in.  start
# returns once the port can be opened and prints, on standard output, the one line
#   KVR7_TEST_COM=PORT
# for the caller to export (export "$(scripts/wine_com_peer.sh start COM7 "$dir" echo)").  The
# simulator is build/bin/kvr7sim of this tree unless KVR7SIM is given; SIM_OPTIONS as its --sim
# (e.g. timing=realistic,baud=9600).  stop ends the peer by its pid and removes the link; a port
# that was not started is no error.  Needs socat for echo.
#
# For the Windows tests (line_com_windows_test.cpp; skipped without KVR7_TEST_COM), around the
# test run and with the prefix the tests run in (scripts/wine_run.sh: $WINEPREFIX, else
# build-windows/wine-prefix):
#   export WINEPREFIX=$PWD/build-windows/wine-prefix
#   export "$(scripts/wine_com_peer.sh start COM7 "$work/com-peer" echo)"
#   ctest --preset windows ...
#   scripts/wine_com_peer.sh stop COM7 "$work/com-peer"
# The tests take turns at the port by themselves, so ctest may run them in parallel.
set -euo pipefail
usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}
(($# >= 3)) || usage
action=$1 port=$2 dir=$3
[[ $port =~ ^[Cc][Oo][Mm]([1-9][0-9]{0,2})$ ]] || { echo "wine_com_peer: $port is not COM1..COM256" >&2; exit 2; }
[[ -n ${WINEPREFIX:-} ]] || { echo "wine_com_peer: WINEPREFIX is not set" >&2; exit 2; }
name=COM${BASH_REMATCH[1]}
device=$WINEPREFIX/dosdevices/com${BASH_REMATCH[1]}
mkdir -p "$dir" "$WINEPREFIX/dosdevices"
pidfile=$dir/$name.pid
pty=$dir/$name.pty

stop() {
  if [[ -f $pidfile ]]; then
    kill "$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile"
  fi
  [[ -L $device ]] && rm -f "$device"
  rm -f "$pty"
}

case $action in
  start)
    stop
    kind=${4:-}
    case $kind in
      echo)
        command -v socat >/dev/null || { echo "wine_com_peer: socat is not installed" >&2; exit 1; }
        # PIPE: what comes in from the pseudo-terminal goes straight back.
        socat PTY,raw,echo=0,link="$pty" PIPE </dev/null >/dev/null 2>"$dir/$name.err" &
        ;;
      sim)
        here=$(cd "$(dirname "$0")/.." && pwd)
        sim=${6:-$here/build/bin/kvr7sim}
        [[ -x $sim ]] || { echo "wine_com_peer: $sim not built" >&2; exit 1; }
        args=(--pty --link "$pty" --trace "$dir/$name.trace" --log "$dir/$name.log")
        [[ -n ${5:-} ]] && args+=(--sim "$5")
        "$sim" "${args[@]}" </dev/null >"$dir/$name.out" 2>"$dir/$name.err" &
        ;;
      *) usage ;;
    esac
    echo $! >"$pidfile"
    for _ in $(seq 100); do
      [[ -e $pty ]] && break
      kill -0 "$(cat "$pidfile")" 2>/dev/null || break
      sleep 0.05
    done
    if [[ ! -e $pty ]]; then
      echo "wine_com_peer: the peer made no pseudo-terminal: $(cat "$dir/$name.err" 2>/dev/null)" >&2
      stop
      exit 1
    fi
    # wine follows the link at each open: the pty's own path, so the link stays valid on its own.
    ln -sfn "$(readlink -f "$pty")" "$device"
    echo "KVR7_TEST_COM=$name"
    ;;
  stop) stop ;;
  *) usage ;;
esac

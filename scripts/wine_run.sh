#!/usr/bin/env bash
# Runs a program of the Windows cross build under wine; the windows preset makes it the
# CMAKE_CROSSCOMPILING_EMULATOR, so test discovery and ctest start every test program through it.
#   scripts/wine_run.sh [--prefix DIR] PROGRAM.exe [ARGUMENTS...]
#   scripts/wine_run.sh [--prefix DIR] --end
# The wine prefix is $WINEPREFIX when set, else DIR (the build tree's wine-prefix/), made on first
# use.  No display is used (DISPLAY is dropped) and wine says nothing of its own (WINEDEBUG=-all
# unless set).
#
# One wine server serves a whole run: the first call starts it for the prefix, persistent, with
# the prefix's services, all on /dev/null, so that no test's output pipe is held open by them and
# no later launch pays for starting them again (about 0.3 s a launch instead of 2.5 s).  Its
# process id is kept in the prefix (kvr7-wineserver.pid).  --end ends that server and every wine
# process of the prefix (wineserver -k), then waits for that id to be gone; ctest calls it once
# all tests are done (the wine_session fixture).  Left alone, the server ends after 300 idle
# seconds.
# The exit status is the program's; one other than 0 or 1 is also said on standard error.  The
# list of a test program's tests (--gtest_list_tests) is given without the CR bytes the Windows
# runtime puts before each line feed, as test discovery parses it line by line.
set -euo pipefail

default_prefix=
if [ "${1:-}" = --prefix ]; then
  default_prefix=$2
  shift 2
fi
export WINEPREFIX=${WINEPREFIX:-${default_prefix:-$PWD/wine-prefix}}
export WINEDEBUG=${WINEDEBUG:--all}
# No installers of wine's .NET and HTML engines when the prefix is made (they would ask, or fetch).
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
unset DISPLAY WAYLAND_DISPLAY

pid_file=$WINEPREFIX/kvr7-wineserver.pid

# The recorded server's id when it still runs.
running_server() {
  local pid command
  pid=$(cat "$pid_file" 2>/dev/null) || return 1
  [ -n "$pid" ] && command=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
  [[ $command == *wineserver* ]] || return 1
  echo "$pid"
}

# Starts the prefix's server and services once, whichever launch comes first (others wait).
start_session() {
  mkdir -p "$WINEPREFIX"
  exec 9>"$WINEPREFIX/kvr7-session.lock"
  flock 9
  if ! running_server >/dev/null; then
    # wine makes a new prefix whole only where it finds no dosdevices/ yet (else it never gets
    # its drive C: and hangs): links put there before (a COM port) wait aside meanwhile.
    local aside= server
    if [ -d "$WINEPREFIX/dosdevices" ] && [ ! -e "$WINEPREFIX/dosdevices/c:" ]; then
      aside=$(mktemp -d "$WINEPREFIX/dosdevices-aside.XXXXXX")
      mv "$WINEPREFIX/dosdevices" "$aside/"
    fi
    setsid wineserver -f -p300 </dev/null >/dev/null 2>&1 &
    server=$!
    echo "$server" >"$pid_file"
    # Makes or updates the prefix and starts its services, away from any test's output.
    wine wineboot </dev/null >/dev/null 2>&1 || true
    # A server that was there already (a wine started without this script) keeps serving, and
    # the one just started has left at once: the next launch starts the session again.
    kill -0 "$server" 2>/dev/null || rm -f "$pid_file"
    if [ -n "$aside" ]; then
      mkdir -p "$WINEPREFIX/dosdevices"
      find "$aside/dosdevices" -mindepth 1 -maxdepth 1 -exec mv -n {} "$WINEPREFIX/dosdevices/" \;
      rm -rf "$aside"
    fi
  fi
  flock -u 9
  exec 9>&-
}

end_session() {
  local pid
  pid=$(running_server) || { rm -f "$pid_file"; return 0; }
  wineserver -k 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
  rm -f "$pid_file"
}

if [ "${1:-}" = --end ]; then
  end_session
  exit 0
fi
if (($# == 0)); then
  echo "usage: scripts/wine_run.sh [--prefix DIR] PROGRAM.exe [ARGUMENTS...] | --end" >&2
  exit 2
fi
command -v wine >/dev/null || { echo "wine_run.sh: wine is not installed" >&2; exit 2; }
start_session
for argument in "$@"; do
  if [ "$argument" = --gtest_list_tests ]; then
    wine "$@" | tr -d '\r'
    exit "${PIPESTATUS[0]}"
  fi
done
status=0
wine "$@" || status=$?
# A test program fails with 1; any other status is the program's end or wine's, said here since
# wine itself keeps quiet (WINEDEBUG=-all).
if ((status > 1)); then
  echo "wine_run.sh: $1 ended with status $status" >&2
fi
exit "$status"

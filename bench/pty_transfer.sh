#!/usr/bin/env bash
# Wall time of kvr7c moving a 512 KB image to and from kvr7sim on a pseudo-terminal with instant
# timing: the line is as fast as the two programs and the pty make it, so a load and a save of the
# same image should take about the same time.  Both run in this one run, side by side.
#
#   bench/pty_transfer.sh [BUILD_DIR]        (default: build)
#
# In a fresh directory under /tmp: kvr7c makes IMAGE.HEX and IMAGE.S on the built-in simulator
# from 512 KB of random bytes, then, against kvr7sim --pty (timing=instant), each of
#   SH / SS   save the whole buffer as Intel HEX / Motorola S
#   LH / LS   load that file
# runs as one kvr7c program run (start-up and closing pauses included).  It prints each wall time
# and the ratio of each load to the save of its kind.  Nothing is checked against a limit; a
# transfer that does not end "OK" stops the run.
set -eu

build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build=$here/$build ;; esac
kvr7c=$build/bin/kvr7c
kvr7sim=$build/bin/kvr7sim
for program in "$kvr7c" "$kvr7sim"; do
  [ -x "$program" ] || { echo "pty_transfer: $program is not built" >&2; exit 2; }
done

work=$(mktemp -d /tmp/kvr7-pty-XXXXXX)
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
unset KVR7 KVR7_DRIVES KVR7_TRACE 2>/dev/null || true

head -c 524288 /dev/urandom >PATTERN.BIN
printf 'LB PATTERN.BIN\r\nSH IMAGE.HEX,0,7FFFF\r\nSS IMAGE.S,0,7FFFF\r\nQ\r\n' >MAKE.RSP
KVR7_COM1=sim KVR7_SIM=timing=instant "$kvr7c" @MAKE.RSP </dev/null >MAKE.out 2>&1 ||
  { echo "pty_transfer: making the images failed" >&2; cat MAKE.out >&2; exit 1; }

"$kvr7sim" --pty --sim timing=instant >SIM.out 2>&1 &
sim=$!
for _ in $(seq 100); do grep -q '^PTY ' SIM.out && break; sleep 0.05; done
pty=$(awk '/^PTY /{ print $2 }' SIM.out)
[ -n "$pty" ] || { echo "pty_transfer: kvr7sim announced no pty" >&2; cat SIM.out >&2; exit 1; }

# Runs kvr7c with the command $1 against the pty; prints the wall seconds.
run() {
  printf '%s\r\nQ\r\n' "$1" >RUN.RSP
  start=$(date +%s.%N)
  KVR7_COM1=$pty "$kvr7c" @RUN.RSP </dev/null >RUN.out 2>&1 || true
  end=$(date +%s.%N)
  grep -q "OK: " RUN.out || { echo "pty_transfer: $1 did not end OK:" >&2; tail -c 400 RUN.out >&2; exit 1; }
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }'
}

sh_s=$(run "SH OUT.HEX,0,7FFFF")
lh_s=$(run "LH IMAGE.HEX")
ss_s=$(run "SS OUT.S,0,7FFFF")
ls_s=$(run "LS IMAGE.S")
echo "kvr7c <-> kvr7sim --pty, timing=instant, 512 KB image, wall seconds of one program run:"
awk -v sh="$sh_s" -v lh="$lh_s" -v ss="$ss_s" -v ls="$ls_s" 'BEGIN {
  printf "  %-32s %8.2f s\n", "SH (save Intel HEX)", sh
  printf "  %-32s %8.2f s   load/save %.2f\n", "LH (load Intel HEX)", lh, lh / sh
  printf "  %-32s %8.2f s\n", "SS (save Motorola S)", ss
  printf "  %-32s %8.2f s   load/save %.2f\n", "LS (load Motorola S)", ls, ls / ss }'

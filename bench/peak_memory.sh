#!/bin/sh
# Peak resident memory of kvr7c moving a 512 KB image, next to the 16 MB budget.
#
#   bench/peak_memory.sh [path/to/kvr7c]        (default: build/bin/kvr7c of this checkout)
#
# kvr7c runs on the built-in simulated programmer (KVR7_COM1=sim) with a response file, in a fresh
# temporary directory: start-up and quit alone (the floor), a binary, an Intel HEX and a Motorola S
# save of the whole 512 KB buffer, and an Intel HEX load of a 512 KB image.  The HEX file is made beforehand
# by kvr7c itself (a binary load of random bytes, then a HEX save).  Peak resident memory is
# measured with /usr/bin/time -f %M, or, where that is missing, by reading VmHWM from
# /proc/<pid>/status while the program runs (PEAK_METHOD=proc chooses that way even where time is
# installed).  The budget is taken as 16 MiB (16384 KiB).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
kvr7c=${1:-$here/build/bin/kvr7c}
budget_kib=16384
image_bytes=524288

if [ ! -x "$kvr7c" ]; then
  echo "peak_memory: $kvr7c: no such program (build kvr7c first, or give its path)" >&2
  exit 2
fi
kvr7c=$(cd "$(dirname "$kvr7c")" && pwd)/$(basename "$kvr7c")

work=$(mktemp -d /tmp/kvr7-peak-XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"

export KVR7_COM1=sim
export KVR7_SIM=timing=instant
unset KVR7 KVR7_DRIVES KVR7_DOS_FAULT 2>/dev/null || true

# Runs kvr7c on the response file $1, output into $1.out; prints the peak resident KiB.
peak_kib() {
  if [ -x /usr/bin/time ] && [ "${PEAK_METHOD:-time}" != proc ]; then
    /usr/bin/time -f %M -o "$1.rss" "$kvr7c" "@$1" </dev/null >"$1.out" 2>&1 || {
      echo "peak_memory: kvr7c @$1 failed (status $?):" >&2
      cat "$1.out" >&2
      return 1
    }
    tail -n 1 "$1.rss"
  else
    "$kvr7c" "@$1" </dev/null >"$1.out" 2>&1 &
    pid=$!
    hwm=0
    while [ -r "/proc/$pid/status" ]; do
      now=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
      if [ -n "$now" ] && [ "$now" -gt "$hwm" ]; then hwm=$now; fi
      sleep 0.02
    done
    if ! wait "$pid"; then
      echo "peak_memory: kvr7c @$1 failed:" >&2
      cat "$1.out" >&2
      return 1
    fi
    echo "$hwm"
  fi
}

# The file $1 must hold $2 bytes.
expect_size() {
  size=$(wc -c <"$1" 2>/dev/null || echo 0)
  if [ "$size" -ne "$2" ]; then
    echo "peak_memory: $1 holds $size bytes, not $2" >&2
    exit 1
  fi
}

head -c "$image_bytes" /dev/urandom >PATTERN.BIN
printf 'LB PATTERN.BIN\r\nSH IMAGE.HEX,0,7FFFF\r\nQ\r\n' >MAKE.RSP
peak_kib MAKE.RSP >/dev/null
[ -s IMAGE.HEX ] || { echo "peak_memory: kvr7c made no IMAGE.HEX" >&2; exit 1; }

printf 'Q\r\n' >QUIT.RSP
printf 'SB OUT.BIN,0,7FFFF\r\nQ\r\n' >SAVE.RSP
printf 'LH IMAGE.HEX\r\nSH OUT.HEX,0,7FFFF\r\nQ\r\n' >SAVEH.RSP
printf 'LH IMAGE.HEX\r\nSS OUT.S,0,7FFFF\r\nQ\r\n' >SAVES.RSP
printf 'LH IMAGE.HEX\r\nQ\r\n' >LOAD.RSP

floor=$(peak_kib QUIT.RSP)
save=$(peak_kib SAVE.RSP)
expect_size OUT.BIN "$image_bytes"
load=$(peak_kib LOAD.RSP)
grep -q "OK: Load" LOAD.RSP.out || { echo "peak_memory: the HEX load did not end OK:" >&2; cat LOAD.RSP.out >&2; exit 1; }
saveh=$(peak_kib SAVEH.RSP)
cmp -s IMAGE.HEX OUT.HEX || { echo "peak_memory: the HEX save differs from the image it loaded" >&2; exit 1; }
saves=$(peak_kib SAVES.RSP)
grep -q "OK: Save" SAVES.RSP.out || { echo "peak_memory: the S save did not end OK:" >&2; cat SAVES.RSP.out >&2; exit 1; }

row() {
  awk -v name="$1" -v kib="$2" -v budget="$budget_kib" 'BEGIN {
    printf "  %-40s %8d KiB %7.2f MiB %6.1f %% of %d MiB\n", name, kib, kib / 1024, 100 * kib / budget, budget / 1024 }'
}
echo "Peak resident memory of kvr7c (KVR7_COM1=sim, instant timing), budget 16 MiB:"
row "start-up and quit" "$floor"
row "SB OUT.BIN,0,7FFFF (512 KB binary)" "$save"
row "LH IMAGE.HEX ($(wc -c <IMAGE.HEX) bytes, 512 KB)" "$load"
row "LH, then SH OUT.HEX,0,7FFFF" "$saveh"
row "LH, then SS OUT.S,0,7FFFF" "$saves"

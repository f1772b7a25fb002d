#!/usr/bin/env bash
# 64 KB loads of every kind at 4800 and 9600 baud over a pseudo-terminal, kvr7c and kvr7's link
# and image code side by side, each against its own kvr7sim with realistic timing; all runs at
# once (the slowest, an Intel HEX or Motorola S load at 4800 baud, takes about 6.5 minutes).
#
#   bench/pty_load_matrix.sh [BUILD_DIR]      (default: build)
#   LOAD_MATRIX_KINDS="H B" bench/pty_load_matrix.sh ...   only those kinds (default: H S B)
#
# kvr7c runs the load as its command (-S BAUD L<kind>); kvr7's transfers run through
# line_rate_driver --kvr7 (the same link and image code as kvr7, with its waiting limit of 12.3 s).
# Each row prints the outcome, the wall time and the line time (the bytes on the wire, from the
# simulator's trace, times 10 bits over the baud rate).  Nothing is checked against a limit but
# the outcome: every row should say "ok".
set -u

build=${1:-build}
bin=$build/bin
for program in kvr7c kvr7sim line_rate_driver; do
  [[ -x $bin/$program ]] || { echo "pty_load_matrix: $bin/$program is not built" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "pty_load_matrix: python3 is needed" >&2; exit 1; }
work=$(mktemp -d /tmp/kvr7-load-matrix.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

python3 "$(dirname "$0")/make_images.py" "$work"

# One load: program (kvr7c or kvr7), baud, kind letter (H S B); writes $work/<row>.result.
one_load() {
  local program=$1 baud=$2 kind=$3
  local row=$program-$baud-$kind dir=$work/$program-$baud-$kind
  mkdir -p "$dir"
  local file=$work/image.hex
  [[ $kind == S ]] && file=$work/image.s
  [[ $kind == B ]] && file=$work/image.bin
  "$bin/kvr7sim" --pty --link "$dir/line" --sim "timing=realistic,device=27C512,baud=$baud" \
    --trace "$dir/trace" >"$dir/sim.out" 2>&1 &
  local sim=$!
  for _ in $(seq 50); do [[ -e $dir/line ]] && break; sleep 0.1; done
  local start end status
  start=$(date +%s.%N)
  if [[ $program == kvr7c ]]; then
    KVR7_COM1=$dir/line KVR7_CODEPAGE=utf-8 "$bin/kvr7c" -S"$baud" "L$kind$file" </dev/null \
      >"$dir/out" 2>&1
  else
    "$bin/line_rate_driver" --kvr7 "$dir/line" "$baud" "l${kind,,}" "$file" >"$dir/out" 2>&1
  fi
  status=$?
  end=$(date +%s.%N)
  sleep 0.5
  kill "$sim" 2>/dev/null
  wait "$sim" 2>/dev/null
  local bytes
  bytes=$(awk '($2 == "PC>" || $2 == "PC<") { for (i = 3; i <= NF && substr($i, 1, 1) != "|"; ++i) ++n }
      END { print n + 0 }' "$dir/trace")
  local ok=ok
  grep -q 'OK' "$dir/out" && [[ $status == 0 ]] || ok="FAILED ($(tr -d '\r' <"$dir/out" | grep -v '^ *$' | tail -n 1))"
  awk -v r="$row" -v s="$start" -v e="$end" -v b="$bytes" -v baud="$baud" -v ok="$ok" \
    'BEGIN { printf "%-18s %8.1f %8.1f  %s\n", r, e - s, b * 10 / baud, ok }' >"$work/$row.result"
}

for baud in 4800 9600; do
  for kind in ${LOAD_MATRIX_KINDS:-H S B}; do
    for program in kvr7c kvr7; do
      one_load "$program" "$baud" "$kind" &
      pids+=($!)
    done
  done
done
wait "${pids[@]}"
pids=()
printf "%-18s %8s %8s  %s\n" load wall/s line/s outcome
cat "$work"/*.result

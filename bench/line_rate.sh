#!/usr/bin/env bash
# Line-rate benchmark: kvr7c against kvr7sim with realistic timing, on a pseudo-terminal and
# through a network serial server (ser2net, RFC 2217) on the loopback address in front of it.
#
#   bench/line_rate.sh [BUILD_DIR]        (default: build; takes about nine minutes)
#   LINE_RATE_ONLY=pty|rfc2217 bench/line_rate.sh [BUILD_DIR]   one way only (about 4.5 minutes)
#   LINE_RATE_PART=transfers|wait bench/line_rate.sh ...   only the transfers, or only the wait
#   bench/line_rate.sh BUILD_DIR BASELINE_BUILD_DIR   each row also with the baseline's kvr7c and
#                                                      line_rate_driver, side by side in one run
#                                                      (twice the time; kvr7sim is BUILD_DIR's)
#
# The rfc2217 rows run kvr7c with KVR7_COM1=rfc2217://127.0.0.1:PORT?cts=ignore (a pseudo-terminal
# has no modem lines); ser2net opens the simulator's pseudo-terminal for each connection.  They are
# skipped, with a note, when ser2net is not installed.
#
# For each way and speed (38400 and 115200 baud) it runs, each as one kvr7c program run: a binary load
# and save of 64 KB, an Intel HEX load and save of 64 KB and a dump of 4 KB.  kvr7c takes -S up
# to 38400 only; at a speed it refuses, the same transfers run through line_rate_driver (the
# link and image code of kvr7c opened at that speed, without kvr7c's start-up).  For each it prints
#   wall    the run's wall time (a kvr7c run includes its start-up and closing pauses)
#   line    the line's own time: every byte on the wire, both directions, counted from the
#           simulator's trace, times 10 bits, over the baud rate
#   wall/line and span/line   (span: first to last byte of the run in the trace)
#   cpu     the run's user + system time over its wall time
# Then the CPU of kvr7c while it waits for a long device operation (a program run of a 512 KB
# EPROM, about a minute), the same way.  Targets, reported and not enforced: wall/line <= 1.03,
# span/line <= 1.01, cpu <= 1 % during every transfer, <= 0.1 % while waiting.
set -u

build=${1:-build}
baseline=${2:-}
bin=$build/bin
kvr7c=$bin/kvr7c
kvr7sim=$bin/kvr7sim
driver=$bin/line_rate_driver
# The builds whose kvr7c and line_rate_driver run each row: "label:bin" pairs.
builds="new:$bin"
if [[ -n $baseline ]]; then
  [[ -x $baseline/bin/kvr7c ]] || { echo "line_rate: $baseline/bin/kvr7c is not built" >&2; exit 1; }
  builds="old:$baseline/bin new:$bin"
fi
for program in "$kvr7c" "$kvr7sim"; do
  if [[ ! -x $program ]]; then
    echo "line_rate: $program is not built" >&2
    exit 1
  fi
done
command -v python3 >/dev/null || { echo "line_rate: python3 is needed for the test images" >&2; exit 1; }
case ${LINE_RATE_ONLY:-} in
  "") ways="pty rfc2217" ;;
  pty | rfc2217) ways=$LINE_RATE_ONLY ;;
  *)
    echo "line_rate: LINE_RATE_ONLY is pty or rfc2217, not '$LINE_RATE_ONLY'" >&2
    exit 1
    ;;
esac
ser2net=
for candidate in /usr/sbin/ser2net /usr/bin/ser2net /usr/local/sbin/ser2net; do
  [[ -x $candidate ]] && ser2net=$candidate && break
done

work=$(mktemp -d /tmp/kvr7-line-rate.XXXXXX)
sim_pid=
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The test images: 64 KB of varied bytes, as binary and as Intel HEX (16 bytes a record).
python3 "$(dirname "$0")/make_images.py" "$work"

# Starts kvr7sim with the given simulator options; sets sim_pid, and the trace is $work/trace.
start_sim() {
  : >"$work/trace"
  "$kvr7sim" --pty --link "$work/line" --sim "$1" --trace "$work/trace" >"$work/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do
    [[ -e $work/line ]] && grep -q '^PTY ' "$work/sim.out" && return 0
    sleep 0.1
  done
  echo "line_rate: kvr7sim did not start: $(cat "$work/sim.out")" >&2
  exit 1
}

stop_sim() {
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=
}

# Whether something listens on 127.0.0.1:$1, from the kernel's socket table: a trial connection
# would make ser2net open the pseudo-terminal before the real one comes.
listening() {
  awk -v want="$(printf '0100007F:%04X' "$1")" '$2 == want && $4 == "0A" { found = 1 }
      END { exit !found }' /proc/net/tcp
}

# Starts ser2net in front of the running simulator's pseudo-terminal, on a free loopback port;
# sets server_pid and com (the KVR7_COM1 of the runs).
start_server() {
  local pty port
  pty=$(awk '$1 == "PTY" { print $2; exit }' "$work/sim.out")
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf '%s\n' "connection: &kvr7" "  accepter: telnet(rfc2217),tcp,127.0.0.1,$port" \
    "  connector: serialdev,$pty,9600n81,local" >"$work/ser2net.yaml"
  "$ser2net" -n -d -u -c "$work/ser2net.yaml" >"$work/ser2net.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    listening "$port" && com="rfc2217://127.0.0.1:$port?cts=ignore" && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "line_rate: ser2net does not listen on $port: $(cat "$work/ser2net.log")" >&2
  exit 1
}

stop_server() {
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
}

# The simulator with the given options, and ser2net in front of it on the rfc2217 way; sets com.
start_line() {
  start_sim "$1"
  com=$work/line
  if [[ $way == rfc2217 ]]; then start_server; fi
}

stop_line() {
  if [[ -n $server_pid ]]; then stop_server; fi
  stop_sim
}

# Bytes and first/last time of the trace lines from line number $1 on.
trace_bytes() {
  awk -v from="$1" 'NR >= from && ($2 == "PC>" || $2 == "PC<") {
      for (i = 3; i <= NF && substr($i, 1, 1) != "|"; ++i) ++n
      t = substr($1, 2) + 0
      if (first == "") first = t
      last = t
    }
    END { printf "%d %.6f\n", n, (first == "" ? 0 : last - first) }' "$work/trace"
}

# Runs one transfer; prints "wall user+sys".  Its output is in $work/run.out, its status in
# $work/status.  It runs on the line $com.  Arguments: the baud rate, the operation (lb sb lh sh d), the file, the end.
# kvr7c runs the transfer as its command; a speed it refuses goes through line_rate_driver.
run_transfer() {
  local baud=$1 op=$2 file=${3:-} end=${4:-}
  local -a command
  if [[ $use_driver == 1 ]]; then
    command=("$driver" "$com" "$baud" "$op" ${file:+"$file"} ${end:+"$end"})
  else
    local letters=${op^^}
    case $op in
      lb | lh) command=("$kvr7c" -S"$baud" "$letters$file") ;;
      sb | sh) command=("$kvr7c" -S"$baud" "$letters$file,0,$end") ;;
      d) command=("$kvr7c" -S"$baud" "D0,$end") ;;
      p) command=("$kvr7c" -S"$baud" P) ;;
    esac
  fi
  local TIMEFORMAT='%R %U %S'
  { time KVR7_COM1="$com" "${command[@]}" </dev/null >"$work/run.out" 2>&1; } \
    2>"$work/time.out"
  echo "$?" >"$work/status"
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/time.out"
}

outcome() {
  local ok=ok
  grep -q 'OK' "$work/run.out" || ok="FAILED ($(tr -d '\r' <"$work/run.out" | tail -n 1))"
  [[ $(cat "$work/status") == 0 ]] || ok="$ok, exit $(cat "$work/status")"
  echo "$ok"
}

# Waits until the trace has not grown for 0.2 s (at most 30 s).
wait_quiet() {
  local size last=-1
  for _ in $(seq 150); do
    sleep 0.2
    size=$(wc -c <"$work/trace")
    [[ $size == "$last" ]] && return 0
    last=$size
  done
}

row() {  # name baud op [file [end]], on the way $way, once for each build
  local entry
  for entry in $builds; do
    label=${entry%%:*}
    kvr7c=${entry#*:}/kvr7c
    driver=${entry#*:}/line_rate_driver
    build_row "$@"
  done
}

build_row() {  # name baud op [file [end]], on the way $way with the kvr7c of $label
  local name=$1 baud=$2
  shift 2
  local from=$(($(wc -l <"$work/trace") + 1))
  read -r wall cpu < <(run_transfer "$baud" "$@")
  # The last burst is written once the simulator goes quiet; after a failed run a network server
  # may still be passing on what it holds, which would also fail the next run.
  wait_quiet
  read -r bytes span < <(trace_bytes "$from")
  local ok
  ok=$(outcome)
  [[ $use_driver == 1 ]] && ok="$ok (line_rate_driver)"
  awk -v v="$way" -v l="$label" -v n="$name" -v b="$baud" -v w="$wall" -v c="$cpu" -v by="$bytes" \
    -v s="$span" -v ok="$ok" \
    'BEGIN { line = by * 10 / b
             printf "%-8s %-4s %-20s %6d %8d %8.2f %8.2f %7.3f %7.3f %6.2f%%  %s\n", v, l, n, b, by, w,
                    line, (line > 0 ? w / line : 0), (line > 0 ? s / line : 0), 100 * c / w, ok }'
}

printf "%-8s %-4s %-20s %6s %8s %8s %8s %7s %7s %7s\n" way kvr7c transfer baud bytes wall/s line/s \
  wall/l span/l cpu
for way in $ways; do
  if [[ $way == rfc2217 && -z $ser2net ]]; then
    echo "rfc2217  (ser2net is not installed: no rfc2217 rows)"
    continue
  fi
  for baud in 38400 115200; do
    [[ ${LINE_RATE_PART:-} == wait ]] && break
    use_driver=0
    # A speed kvr7c refuses ends it before its banner; any other start goes on to the line.
    KVR7_COM1=$work/no-such-line "$kvr7c" -S"$baud" </dev/null >"$work/probe.out" 2>&1
    if ! grep -q 'Kavrin-7' "$work/probe.out"; then
      printf "%-8s %-20s %6d  kvr7c refuses -S%d: %s\n" "$way" "(kvr7c)" "$baud" "$baud" \
        "$(tr -d '\r\n' <"$work/probe.out")"
      if [[ ! -x $driver ]]; then
        echo "  ($driver is not built: no figures at this speed)"
        continue
      fi
      use_driver=1
    fi
    start_line "timing=realistic,device=27C512,baud=$baud"
    row "binary load 64 KB" "$baud" lb "$work/image.bin"
    row "binary save 64 KB" "$baud" sb "$work/saved.bin" FFFF
    cmp -s "$work/image.bin" "$work/saved.bin" || echo "  (the saved binary differs from the loaded one)"
    row "HEX load 64 KB" "$baud" lh "$work/image.hex"
    row "HEX save 64 KB" "$baud" sh "$work/saved.hex" FFFF
    row "dump 4 KB" "$baud" d "" FFF
    stop_line
  done

  # Waiting: a program run of a 512 KB EPROM takes about a minute of the simulator's time.
  [[ ${LINE_RATE_PART:-} == transfers ]] && continue
  use_driver=0
  for entry in $builds; do
    label=${entry%%:*}
    kvr7c=${entry#*:}/kvr7c
    start_line "timing=realistic,device=27C040,baud=38400"
    read -r wall cpu < <(run_transfer 38400 p)
    stop_line
    ok=$(outcome)
    awk -v v="$way" -v l="$label" -v w="$wall" -v c="$cpu" -v ok="$ok" \
      'BEGIN { printf "%-8s %-4s %-20s %6d %8s %8.2f %8s %7s %7s %6.2f%%  %s\n", v, l,
                      "wait (program 512K)", 38400, "-", w, "-", "-", "-", 100 * c / w, ok }'
  done
done

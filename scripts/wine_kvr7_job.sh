#!/usr/bin/env bash
# The main job with the full-screen kvr7 under wine, as a user does it in a terminal: kvr7.exe in
# a tmux pane (wine's console on a terminal) on the built-in simulator chooses the device (F1),
# loads an Intel HEX file (F2), programs and compares the device (F3), saves the buffer as a
# binary file (F2) and ends (F10).  The Linux kvr7 does the same job in a pane of its own first;
# the two saved files must be equal byte for byte (and hold the HEX file's bytes).
#
#   scripts/wine_kvr7_job.sh [WINDOWS_BIN [LINUX_BIN]]
#
# WINDOWS_BIN holds kvr7.exe (build-windows/bin), LINUX_BIN kvr7 (build/bin).  WINEPREFIX is the
# wine prefix (default: build-windows/wine-prefix, as scripts/wine_run.sh makes it); the wine
# server of that prefix is left as it was found (scripts/wine_run.sh --end ends it).  Each
# screen the job waits for is given 30 s; the screen is shown when one does not come.  Each run's
# disk is drive R: (KVR7_DRIVES), the directory the program starts in.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
windows_bin=$(cd "${1:-$top/build-windows/bin}" && pwd)
linux_bin=$(cd "${2:-$top/build/bin}" && pwd)
export WINEPREFIX=${WINEPREFIX:-$top/build-windows/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
unset DISPLAY WAYLAND_DISPLAY

fail() {
  echo "wine_kvr7_job: $*" >&2
  exit 1
}
for tool in tmux wine python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$linux_bin/kvr7" ] || fail "$linux_bin/kvr7 is not built"
[ -f "$windows_bin/kvr7.exe" ] || fail "$windows_bin/kvr7.exe is not built"

work=$(mktemp -d /tmp/kvr7_wine_job.XXXXXX)
socket=kvr7_wine_job_$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The HEX file of the job: data over the first 256 bytes and at 0x2000, on a buffer of 0xFF; the
# bytes the saved file must hold beside it.
python3 - "$work/JOB.HEX" "$work/expected.bin" <<'EOF'
import sys
image = bytearray(b"\xff" * 0x10000)
lines = [":020000040000FA"]
def record(address, data):
    image[address:address + len(data)] = data
    body = bytes([len(data), address >> 8, address & 0xFF, 0]) + bytes(data)
    lines.append(":" + body.hex().upper() + "%02X" % (-sum(body) & 0xFF))
for row in range(0, 0x100, 0x10):
    record(row, bytes(((row + i) * 7 + 3) & 0xFF for i in range(16)))
record(0x2000, bytes([0xDE, 0xAD, 0xBE, 0xEF, 0x1A, 0x0D, 0x0A, 0x67]))
lines.append(":00000001FF")
open(sys.argv[1], "w", newline="").write("\r\n".join(lines) + "\r\n")
open(sys.argv[2], "wb").write(image)
EOF

printf 'set -g status off\nset -g escape-time 50\n' >"$work/tmux.conf"
pane=job
screen_text() {
  # wine's console on a terminal writes a zero-width space after each full-width character.
  tmux -L "$socket" capture-pane -p -t "$pane" | sed 's/\xe2\x80\x8b//g'
}
keys() {
  tmux -L "$socket" send-keys -t "$pane" "$@"
}
# Waits until the screen shows text (and, when given, no longer shows gone).
await() {  # text [gone]
  local screen=""
  for _ in $(seq 300); do
    screen=$(screen_text)
    if [[ $screen == *"$1"* ]] && { [ -z "${2:-}" ] || [[ $screen != *"$2"* ]]; }; then
      return 0
    fi
    sleep 0.1
  done
  fail "the screen does not show \"$1\"${2:+ without \"$2\"} (${run_name}):
$screen"
}
# Presses a key until the screen shows text: a key typed while the program is still busy may be
# thrown away by it (before a question, typed-ahead keys are).
press_until() {  # text key...
  local text=$1
  shift
  for _ in $(seq 30); do
    keys "$@"
    for _ in $(seq 10); do
      [[ $(screen_text) == *"$text"* ]] && return 0
      sleep 0.1
    done
  done
  fail "\"$*\" does not bring up \"$text\" (${run_name}):
$(screen_text)"
}
# A result box closed, after it has shown every text given.
close_result() {  # text...
  await "何かキ－を押して下さい"
  local screen
  screen=$(screen_text)
  for text in "$@"; do
    [[ $screen == *"$text"* ]] || fail "the result box does not show \"$text\" (${run_name}):
$screen"
  done
  press_until_gone "何かキ－を押して下さい" Space
}
press_until_gone() {  # text key...
  local text=$1
  shift
  for _ in $(seq 30); do
    keys "$@"
    for _ in $(seq 10); do
      [[ $(screen_text) != *"$text"* ]] && return 0
      sleep 0.1
    done
  done
  fail "\"$*\" does not take away \"$text\" (${run_name})"
}
yes_to() {  # question
  await "$1 (Y/N)"
  keys y
}
escape_from() {  # text
  await "$1"
  keys Escape
  await "" "$1"
}

sum=$(python3 -c "import sys; d=open(sys.argv[1],'rb').read(); print(' SUM = %04XH' % (sum(d[:0x3000]) & 0xFFFF))" "$work/expected.bin")

# The job, on the program the pane runs.
job() {
  await "F10   終了"
  # F1: maker 日立 (two rows down), then down the sizes to the 64 KB parts, the 27C512.
  press_until " ﾒ-ｶ- " F1
  keys Down Down Right
  for _ in $(seq 11); do
    [[ $(screen_text) == *"29C512"* ]] && break
    keys Down
    sleep 0.3
  done
  await "29C512"
  keys Right Down Enter
  await "ﾃﾞﾊﾞｲｽ名     27C512" " ﾒ-ｶ- "
  # F2: the HEX file from R:\IN\.
  press_until "ＨＥＸファイルのロ－ド" F2
  keys Enter
  await 'R:\*.HEX'
  keys Down Enter
  await 'R:\IN\*.HEX'
  await "JOB     .HEX"
  keys Down Down Enter
  await "> JOB.HEX" 'R:\IN\*.HEX'
  keys Enter
  yes_to "よろしいですか？"
  close_result "正常終了"
  escape_from "ＨＥＸファイルのロ－ド"
  # F3: program 0-2FFF, then compare the same range.
  press_until "ブランクチェック" F3
  keys Down Down Down Enter
  await "ﾓ-ﾄﾞ(ALL /ODD /EVEN)"
  keys Down
  keys 2 F F F Enter
  yes_to "よろしいですか？"
  close_result "正常終了" "$sum"
  escape_from "ﾓ-ﾄﾞ(ALL /ODD /EVEN)"
  keys Down Enter
  await "ｴﾝﾄﾞｱﾄﾞﾚｽ > 02FFF"
  keys Enter
  yes_to "よろしいですか？"
  close_result "正常終了" "$sum"
  escape_from "ﾓ-ﾄﾞ(ALL /ODD /EVEN)"
  escape_from "ブランクチェック"
  # F2: the buffer 0-FFFF as R:\OUT\JOB.BIN.
  press_until "バイナリファイルのセ－ブ" F2
  keys Up Enter
  await 'R:\*.*'
  keys Down Down Enter
  await 'R:\OUT\*.*'
  escape_from 'R:\OUT\*.*'
  for field in JOB.BIN 0 FFFF; do
    keys "$field" Enter
  done
  yes_to "よろしいですか？"
  close_result "正常終了"
  escape_from "バイナリファイルのセ－ブ"
  # F10: quit.
  press_until "終了します (Y/N)" F10
  keys y
  for _ in $(seq 300); do
    [ -f "$dir/rc" ] && break
    sleep 0.1
  done
  [ -f "$dir/rc" ] || fail "kvr7 did not end (${run_name}):
$(screen_text)"
  [ "$(cat "$dir/rc")" = 0 ] || fail "kvr7 ended with $(cat "$dir/rc") (${run_name})"
}

# One run in a directory of its own, whose disk is drive R: (IN\JOB.HEX, OUT\); command is a
# line of sh.
run() {  # name command
  run_name=$1
  dir=$work/$run_name
  mkdir -p "$dir/disk/IN" "$dir/disk/OUT"
  cp "$work/JOB.HEX" "$dir/disk/IN/"
  printf '%s\n' "cd '$dir/disk'" "$2" "echo \$? > '$dir/rc.tmp' && mv '$dir/rc.tmp' '$dir/rc'" \
    "sleep 600" >"$dir/run.sh"
  tmux -L "$socket" kill-server 2>/dev/null || true
  LC_ALL=C.UTF-8 tmux -L "$socket" -f "$work/tmux.conf" new-session -d -x 80 -y 25 -s "$pane" \
    "sh '$dir/run.sh'"
  local start=$EPOCHREALTIME
  job
  cmp "$work/expected.bin" "$dir/disk/OUT/JOB.BIN" ||
    fail "the file saved by $run_name is not the buffer of the job"
  echo "$run_name: the job ran through its screens in $(awk -v a="$start" -v b="$EPOCHREALTIME" \
    'BEGIN { printf "%.1f", b - a }') s"
}

run linux "env KVR7_COM1=sim KVR7_CODEPAGE=utf-8 KVR7_DRIVES=R='$work/linux/disk' TERM=xterm \
  '$linux_bin/kvr7'"
wine_disk="Z:${work//\//\\}\\wine\\disk"
run wine "env KVR7_COM1=sim KVR7_DRIVES='R=$wine_disk' wine '$windows_bin/kvr7.exe'"
cmp "$work/linux/disk/OUT/JOB.BIN" "$work/wine/disk/OUT/JOB.BIN" ||
  fail "kvr7.exe saved another file than the Linux kvr7"
echo "kvr7.exe under wine saved the same R:\\OUT\\JOB.BIN as the Linux kvr7 (65536 bytes)"

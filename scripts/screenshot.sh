#!/bin/bash
# Pictures of kvr7 in a real terminal: xterm under Xvfb, on the built-in simulator.
#
#   scripts/screenshot.sh [BIN [OUT]]        kvr7's main menu twice: with East Asian Ambiguous
#                                            characters one column wide (narrow.png) and two
#                                            columns wide (-cjk_width, wide.png); OUT default .
#   scripts/screenshot.sh tour [BIN [OUT]]   every screen of kvr7 by a scripted walk, the
#                                            pictures of docs/kvr7-tour.md; OUT default docs
#
# BIN is the directory of the built programs (default build/bin).  Xvfb takes a display number
# that is free (-displayfd), so no other program's display is photographed.  For the tour, kvr7
# runs in a private tmux server whose client is the xterm; the keys go in by tmux send-keys, and
# each picture is taken once the screen shows the text the step expects and the picture has
# stopped changing.
#
# Needs the Debian packages xterm, xvfb, x11-apps (xwd), imagemagick, tmux and a Japanese font
# (fonts-vlgothic); SCREENSHOT_INSTALL=1 installs those that are missing first (as root or
# through sudo).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=frames
if [ "${1:-}" = tour ]; then
  mode=tour
  shift
fi
bin=$(cd "${1:-$top/build/bin}" && pwd)
default_out=.
[ "$mode" = tour ] && default_out=$top/docs
out=$(mkdir -p "${2:-$default_out}" && cd "${2:-$default_out}" && pwd)

fail() {
  echo "screenshot.sh: $*" >&2
  exit 1
}

# The tools, installed first when asked to.
declare -A package_of=([xterm]=xterm [Xvfb]=xvfb [xwd]=x11-apps [convert]=imagemagick
  [tmux]=tmux [fc-list]=fontconfig)
missing=()
for tool in "${!package_of[@]}"; do
  command -v "$tool" >/dev/null || missing+=("${package_of[$tool]}")
done
fonts=$(fc-list 2>/dev/null || true)
[[ $fonts == *"VL Gothic"* ]] || missing+=(fonts-vlgothic)
if ((${#missing[@]})) && [ "${SCREENSHOT_INSTALL:-0}" = 1 ]; then
  as=()
  [ "$(id -u)" = 0 ] || as=(sudo)
  "${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    "${missing[@]}" >/dev/null
  missing=()
fi
((${#missing[@]} == 0)) || fail "missing packages: ${missing[*]} (SCREENSHOT_INSTALL=1 installs them)"

work=$(mktemp -d /tmp/kvr7_screenshot.XXXXXX)
xvfb=""
term=""
socket=kvr7_screenshot_$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [ -z "$term" ] || kill "$term" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb on a display number it finds free itself: it writes the number to the pipe once it is
# ready for clients, and nothing (end of file) when it does not start.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1000x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
number=""
read -r -t 20 number <"$work/display" || true
if [ -z "$number" ] || ! kill -0 "$xvfb" 2>/dev/null; then
  cat "$work/xvfb.log" >&2
  fail "Xvfb did not start"
fi
export DISPLAY=:$number

xterm_options=(-u8 -fa 'VL Gothic' -fs 11 -geometry 80x25+0+0)

# The whole screen, trimmed to the terminal, as a PNG with an 8-bit palette.
photograph() {  # file
  xwd -root -silent | convert xwd:- -trim +repage -strip -define png:exclude-chunks=date,time PNG8:"$1"
}

if [ "$mode" = frames ]; then
  shoot() {  # name, extra xterm options
    local name=$1
    shift
    LC_ALL=C.UTF-8 xterm "${xterm_options[@]}" "$@" \
      -e env KVR7_COM1=sim KVR7_SIM=device=27C512 KVR7_CODEPAGE=utf-8 TERM=xterm "$bin/kvr7" \
      2>"$work/xterm.log" &
    term=$!
    sleep "${SHOT_DELAY:-6}"
    photograph "$out/$name.png"
    kill "$term" 2>/dev/null || true
    wait "$term" 2>/dev/null || true
    term=""
    echo "$out/$name.png"
  }
  shoot narrow
  shoot wide -cjk_width
  exit 0
fi

# The tour: kvr7 in a tmux session of 80x25 in a fresh directory, whose drive C: holds the
# sample image, shown by an xterm attached to the session.
here=$work/here
mkdir -p "$here" "$work/c"
cp "$bin/../share/kvr7/sample.hex" "$work/c/SAMPLE.HEX"
printf 'set -g status off\nset -g escape-time 50\n' >"$work/tmux.conf"
kvr7_run() {  # the simulated programmer's options
  echo "cd '$here' && env KVR7_COM1=sim KVR7_SIM='$1' KVR7_CODEPAGE=utf-8 \
    KVR7_DRIVES='C=$work/c' COMSPEC=/bin/sh '$bin/kvr7'; echo \"kvr7 ended: \$?\"; sleep 600"
}
LC_ALL=C.UTF-8 tmux -L "$socket" -f "$work/tmux.conf" new-session -d -x 80 -y 25 -s tour \
  "$(kvr7_run device=none,timing=realistic)"
LC_ALL=C.UTF-8 xterm "${xterm_options[@]}" -e tmux -L "$socket" attach -t tour \
  2>"$work/xterm.log" &
term=$!

# The xterm shows the session once it is attached as a client.
for _ in $(seq 100); do
  [ -n "$(tmux -L "$socket" list-clients -t tour 2>/dev/null)" ] && break
  kill -0 "$term" 2>/dev/null || fail "xterm did not start: $(cat "$work/xterm.log")"
  sleep 0.1
done
[ -n "$(tmux -L "$socket" list-clients -t tour 2>/dev/null)" ] || fail "xterm did not attach"

screen_text() {
  tmux -L "$socket" capture-pane -p -t tour
}

# Waits until the screen shows text (and, when given, no longer shows gone); fails after 30 s.
await() {  # text [gone]
  local screen=""
  for _ in $(seq 300); do
    screen=$(screen_text)
    if [[ $screen == *"$1"* ]] && { [ -z "${2:-}" ] || [[ $screen != *"$2"* ]]; }; then
      return 0
    fi
    sleep 0.1
  done
  fail "the screen does not show \"$1\"${2:+ without \"$2\"}:
$screen"
}

# Takes the picture once two pictures 0.2 s apart are the same (xterm has drawn what tmux holds).
shoot() {  # name
  photograph "$work/a.png"
  for _ in $(seq 50); do
    sleep 0.2
    photograph "$work/b.png"
    cmp -s "$work/a.png" "$work/b.png" && break
    mv "$work/b.png" "$work/a.png"
  done
  [ -f "$work/b.png" ] || fail "the picture $1 does not settle"
  mv "$work/b.png" "$out/$1.png"
  echo "$out/$1.png"
}

keys() {
  tmux -L "$socket" send-keys -t tour "$@"
}

# One step of the walk: the keys, then the text the screen must show (and not show), then the
# picture, when the step has a name.
step() {  # name text gone key...
  local name=$1 text=$2 gone=$3
  shift 3
  (($# == 0)) || keys "$@"
  await "$text" "$gone"
  [ -z "$name" ] || shoot "$name"
}

# The walk.  Each picture's name is the one docs/kvr7-tour.md shows it under; the texts are those
# the step waits for.
menu_gone="F10   終了"
step main-menu "F10   終了" ""
step not-device "NOT DEVICE" "" F3
step "" "F10   終了" "NOT DEVICE" Enter
step help "╔HELP" "" "?"
step "" "F10   終了" "HELP" Escape
# F1: maker, size, part.
step device-maker "ﾒ-ｶ-" "" F1
step device-size "2732A" "" Down Down Down Enter
step device-part "27C256" "2732A" Down Down Down Enter
step device-selected "27C256          │" "ﾒ-ｶ-" Down Enter
# F2: the file menu, a load with the file selector and its drive list, a save dialog.
step file-menu "ＨＥＸファイルのロ－ド" "" F2
step file-selector "C:\\*.HEX" "" Enter
step drive-list "║ C   ║" "" Enter
step "" "SAMPLE  .HEX" "║ C   ║" Escape
step load-dialog "SAMPLE.HEX" "C:\\*.HEX" Down Enter
step confirm "よろしいですか？ (Y/N)" "" Enter
step progress "実行中" "(Y/N)" y
step result-ok "正常終了" "実行中"
step "" "ＨＥＸファイルのロ－ド" "何かキ－" Enter
step "" "ｴﾝﾄﾞｱﾄﾞﾚｽ  >" "" Down Down Down Enter
step save-dialog "ﾌｧｲﾙ名     >" "C:\\*.HEX" Escape
step "" "ＨＥＸファイルのロ－ド" "ﾌｧｲﾙ名" Escape
step "" "$menu_gone" "ＨＥＸファイルのロ－ド" Escape
# F3: the device operations, programming the part, a blank check that finds it written.
step device-operations "ブランクチェック" "" F3
step range-dialog "ﾓ-ﾄﾞ(ALL /ODD /EVEN)" "" Down Down Down Enter
step "" "よろしいですか？" "" Enter
step result-sum "SUM = " "実行中" y
step "" "ｽﾀ-ﾄｱﾄﾞﾚｽ >" "何かキ－" Enter
step "" "ブランクチェック" "ｽﾀ-ﾄｱﾄﾞﾚｽ >" Escape
step blank-check-dialog "ｽﾀ-ﾄｱﾄﾞﾚｽ >" "" Up Up Up Enter
step "" "よろしいですか？" "" Enter
step result-blank-error "ブランクエラ－" "実行中" y
step "" "ブランクチェック" "何かキ－" Enter
step operation-settings "ﾓ-ﾄﾞ(ALL /ODD /EVEN)" "" Down Down Down Down Down Down Enter
step "" "ブランクチェック" "ﾓ-ﾄﾞ" Escape
step "" "$menu_gone" "ブランクチェック" Escape
# F4: buffer clear asks first.
step buffer-clear "よろしいですか？" "" F4
step "" "$menu_gone" "(Y/N)" n
# F5: the buffer editor and its dialogs.
step editor "Kavrin-7 sample" "" F5
step editor-changed "4B 41 76" "" Right 4 1
step editor-address "ｱﾄﾞﾚｽ >" "" F1
step "" "Kavrin-7 sample" "ｱﾄﾞﾚｽ >" Escape
step editor-search "ﾃﾞ-ﾀ >" "" F2
step "" "Kavrin-7 sample" "ﾃﾞ-ﾀ >" Escape
step editor-fill "ﾃﾞ-ﾀ      >" "" F3
step "" "Kavrin-7 sample" "ﾃﾞ-ﾀ      >" Escape
step editor-move "ﾊﾞｯﾌｧｱﾄﾞﾚｽ>" "" F4
step "" "Kavrin-7 sample" "ﾊﾞｯﾌｧｱﾄﾞﾚｽ>" Escape
step editor-reverse "ﾘﾊﾞｰｽ" "" F5
step "" "Kavrin-7 sample" "ﾘﾊﾞｰｽ" Escape
step editor-clear "よろしいですか？" "" F6
step "" "Kavrin-7 sample" "(Y/N)" n
step editor-hex-to-decimal "4660" "" F7 1 2 3 4 Enter
step "" "Kavrin-7 sample" "16→ 10進" Escape
step editor-decimal-to-hex "1234" "" F8 4 6 6 0 Enter
step "" "Kavrin-7 sample" "10→ 16進" Escape
step editor-help "バッファ編集" "" "?"
step "" "Kavrin-7 sample" "HELP" Escape
step "" "$menu_gone" "Kavrin-7 sample" Escape
# F6: buffer settings.
step buffer-settings "スタ－トアドレスの設定" "" F6
step buffer-start "ｱﾄﾞﾚｽ >" "" Enter
step "" "スタ－トアドレスの設定" "ｱﾄﾞﾚｽ >" Escape
step "" "$menu_gone" "スタ－トアドレスの設定" Escape
# F7: the eraser on (the box flashes for a while).  A second F7 would switch it off without a
# word, and nothing on the screen would tell when it is done.
step eraser-on "イレーサＯＮ" "" F7
step "" "$menu_gone" "イレーサＯＮ"
# F8: the settings file, first missing, then written.
step status-menu "ステータス読み込み" "" F8
step status-missing "KVR7.SET がありません。" "" Enter
step "" "$menu_gone" "KVR7.SET" Enter
step status-write "書き込みます (Y/N)" "" F8 Down Enter
step "" "$menu_gone" "(Y/N)" y
# F9: the command interpreter, left with exit.
step dos-shell "EXITで戻ります" "" F9
step "" "F10   終了" "EXITで戻ります" exit Enter
# F10: quit after the question.
step quit "終了します (Y/N)" "" F10
step "" "kvr7 ended: 0" "" y
# kvr7 again, on a programmer that holds an EEPROM: the erase dialog.  The settings saved above
# would select the EPROM again, so they go first.
find "$work/c" "$here" -maxdepth 1 -iname 'KVR7.SET' -delete
tmux -L "$socket" respawn-pane -k -t tour "$(kvr7_run device=28C256)"
step "" "28C256" ""
step erase-dialog "ｴﾝﾄﾞｱﾄﾞﾚｽ >" "" F3 Down Down Down Down Down Enter
step "" "$menu_gone" "ブランクチェック" Escape Escape
step "" "kvr7 ended: 0" "" F10 y
# And on one that holds a word-wide EPROM: the buffer type.
tmux -L "$socket" respawn-pane -k -t tour "$(kvr7_run device=27C2048)"
step "" "EVEN = LOW" ""
step buffer-settings-word "バッファタイプの設定" "" F6
step buffer-type "EVEN = (LOW /HIGH)" "" Down Enter
step "" "$menu_gone" "バッファタイプの設定" Escape Escape
step "" "kvr7 ended: 0" "" F10 y

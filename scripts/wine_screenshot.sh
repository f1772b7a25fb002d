#!/usr/bin/env bash
# Pictures of kvr7.exe in wine's console window (wineconsole) under Xvfb, on the built-in
# simulator, beside the Linux pictures that scripts/screenshot.sh makes:
#   scripts/wine_screenshot.sh [WINDOWS_BIN [OUT]]    (build-windows/bin, docs)
# makes OUT/windows-main-menu.png and OUT/windows-editor.png.
#
# The console runs in a wine prefix of its own (made for the pictures and thrown away), whose
# console font is VL Gothic (fonts-vlgothic), so that the Japanese text has glyphs.  The keys go
# in by a small program on the same console (scripts/console_steps.cpp, built here with the
# cross compiler): it waits for a text on the console, types keys into it and marks each moment
# to be photographed with a file; the picture is taken once the window has stopped changing.
# Needs xvfb, x11-apps (xwd), imagemagick, fonts-vlgothic, wine and g++-mingw-w64-x86-64-posix.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$top/build-windows/bin}" && pwd)
out=$(mkdir -p "${2:-$top/docs}" && cd "${2:-$top/docs}" && pwd)
fail() {
  echo "wine_screenshot: $*" >&2
  exit 1
}
[ -f "$bin/kvr7.exe" ] || fail "$bin/kvr7.exe is not built"
for tool in Xvfb xwd convert wine wineconsole x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[[ $(fc-list 2>/dev/null) == *"VL Gothic"* ]] || fail "the font VL Gothic is not installed (fonts-vlgothic)"

work=$(mktemp -d /tmp/kvr7_wine_screenshot.XXXXXX)
xvfb=""
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1200x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
number=""
read -r -t 20 number <"$work/display" || true
[ -n "$number" ] && kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$number

x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -static -municode -o "$work/console_steps.exe" \
  "$top/scripts/console_steps.cpp"
# The prefix, its console in VL Gothic of 18 pixels, 80x25 cells.
wineboot -i >/dev/null 2>&1
for value in "FaceName REG_SZ VL Gothic" "FontSize REG_DWORD 0x00120000" \
             "ScreenBufferSize REG_DWORD 0x00190050" "WindowSize REG_DWORD 0x00190050"; do
  read -r name type data <<<"$value"
  wine reg add 'HKCU\Console' /v "$name" /t "$type" /d "$data" /f >/dev/null 2>&1
done
wineserver -w

# The window, cut out of the screen, as a PNG with an 8-bit palette.
photograph() {  # file
  local id geometry
  id=$(xwininfo -root -children | awk '/"kvr7"|cmd|Command|kvr7\.exe/ { print $1; exit }')
  [ -n "$id" ] || id=$(xwininfo -root -children | awk '/^ +0x/ { print $1; exit }')
  geometry=$(xwininfo -id "$id" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 }
    /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    END { printf "%dx%d+%d+%d", w, h, x, y }')
  xwd -root -silent | convert xwd:- -crop "$geometry" +repage -strip \
    -define png:exclude-chunks=date,time PNG8:"$1"
}
# Takes the picture once two pictures 0.3 s apart are the same.
shoot() {  # mark name
  for _ in $(seq 300); do
    [ -f "$work/$1" ] && break
    sleep 0.1
  done
  [ -f "$work/$1" ] || fail "the walk did not come to $1"
  photograph "$work/a.png"
  for _ in $(seq 30); do
    sleep 0.3
    photograph "$work/b.png"
    cmp -s "$work/a.png" "$work/b.png" && break
    mv "$work/b.png" "$work/a.png"
  done
  mv "$work/b.png" "$out/$2.png"
  touch "$work/$1.done"
  echo "$out/$2.png"
}

steps=$(printf '%s ' "wait:ROMﾊﾞｰｼﾞｮﾝ" "mark:Z:${work//\//\\}\\menu" \
  "await:Z:${work//\//\\}\\menu.done" key:F5 "wait:000102030405" \
  "mark:Z:${work//\//\\}\\editor" "await:Z:${work//\//\\}\\editor.done" key:Escape key:F10 key:y)
windows_work="Z:${work//\//\\}"
windows_bin="Z:${bin//\//\\}"
(cd "$work" && KVR7_COM1=sim KVR7_SIM=device=27C512 wineconsole cmd.exe /c \
  "start /b $windows_work\\console_steps.exe $steps & $windows_bin\\kvr7.exe" \
  >"$work/wineconsole.log" 2>&1) &
console=$!
shoot menu windows-main-menu
shoot editor windows-editor
wait "$console" || true

#!/bin/bash
# Pictures of kvr7 in a real terminal: xterm under Xvfb, once drawing East Asian Ambiguous
# characters one column wide (narrow.png) and once two columns wide (-cjk_width, wide.png), each
# with kvr7's main menu on the built-in simulator.
#
#   scripts/screenshot.sh [bin directory] [output directory]   (default build/bin and .)
#
# Needs the Debian packages xterm, xvfb, x11-apps (xwd), imagemagick and a Japanese font
# (fonts-vlgothic).
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
out=$(mkdir -p "${2:-.}" && cd "${2:-.}" && pwd)
display=:$((90 + RANDOM % 9))
for tool in xterm Xvfb xwd convert; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is not installed" >&2; exit 1; }
done

Xvfb "$display" -screen 0 1000x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1

shoot() {  # name, extra xterm options
  local name=$1
  shift
  DISPLAY=$display LC_ALL=C.UTF-8 xterm -u8 -fa 'VL Gothic' -fs 11 -geometry 80x25+0+0 "$@" \
    -e env KVR7_COM1=sim KVR7_SIM=device=27C512 KVR7_CODEPAGE=utf-8 TERM=xterm "$bin/kvr7" &
  local term=$!
  sleep "${SHOT_DELAY:-6}"
  DISPLAY=$display xwd -root -silent | convert xwd:- -trim "$out/$name.png"
  kill "$term" 2>/dev/null || true
  wait "$term" 2>/dev/null || true
  echo "$out/$name.png"
}

shoot narrow
shoot wide -cjk_width

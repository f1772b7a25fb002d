#!/usr/bin/env bash
# The main job: a whole programming job with kvr7c on the built-in simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
if [ ! -x "$bin/kvr7c" ]; then
  echo "build/bin/kvr7c is missing: run scripts/setup.sh build first" >&2
  exit 1
fi
out=out
mkdir -p "$out"
export KVR7_COM1=sim
"$bin/kvr7c" @data/demo.rsp
echo
echo "Saved files:"
ls -l "$out"

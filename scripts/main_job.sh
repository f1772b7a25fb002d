#!/usr/bin/env bash
# The main job: a whole programming job with kvr7c on the built-in simulator.
#   scripts/main_job.sh          with the built build/bin/kvr7c, in the top of this repository
#   scripts/main_job.sh PREFIX   with an installed PREFIX/bin/kvr7c and the demo of
#                                PREFIX/share/kvr7, in the current directory (which gets
#                                data/sample.hex and out/)
# The demo response file loads data\sample.hex and saves into out\, relative to where it runs.
set -euo pipefail
if (($# == 0)); then
  cd "$(dirname "$0")/.."
  kvr7c=build/bin/kvr7c
  demo=data/demo.rsp
  if [ ! -x "$kvr7c" ]; then
    echo "build/bin/kvr7c is missing: run scripts/setup.sh build first" >&2
    exit 1
  fi
else
  prefix=$1
  kvr7c=$prefix/bin/kvr7c
  demo=$prefix/share/kvr7/demo.rsp
  if [ ! -x "$kvr7c" ] || [ ! -f "$demo" ]; then
    echo "$prefix holds no installed kvr7c and demo (bin/kvr7c, share/kvr7/demo.rsp)" >&2
    exit 1
  fi
  mkdir -p data
  cp "$prefix/share/kvr7/sample.hex" data/sample.hex
fi
out=out
mkdir -p "$out"
export KVR7_COM1=sim
"$kvr7c" "@$demo"
echo
echo "Saved files:"
ls -l "$out"

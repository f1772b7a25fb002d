#!/usr/bin/env bash
# Sets up a fresh Debian machine for the kvr7 tools, builds them and runs one of the jobs:
#   scripts/setup.sh run     build the three programs, then run the main job (kvr7c on the
#                            built-in simulator)
#   scripts/setup.sh test    build everything, then run every test
#   scripts/setup.sh sanitize  build with AddressSanitizer + UBSan, then run every test
#   scripts/setup.sh fuzz    build the fuzz targets with clang, run each for FUZZ_SECONDS (60)
#   scripts/setup.sh build   build everything, run nothing
#   scripts/setup.sh install-check  install a release build and its .deb away from this tree and
#                            run the programs from there (scripts/install_check.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

job=${1:-run}
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          binutils srecord tmux ser2net time clang-format python3
          dpkg-dev file man-db groff-base)
[ "$job" = fuzz ] && packages+=(clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    echo "Installing: ${missing[*]}"
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "These packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
if [ "$job" = fuzz ]; then
  FUZZ_JOBS=$jobs exec scripts/fuzz.sh
fi
if [ "$job" = install-check ]; then
  JOBS=$jobs exec scripts/install_check.sh
fi
preset=default
[ "$job" = sanitize ] && preset=sanitize
# The main job needs only the programs (and the data and man pages laid out beside them).
targets=()
[ "$job" = run ] && targets=(--target kvr7c kvr7 kvr7sim)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"

case "$job" in
  build) ;;
  run) exec scripts/main_job.sh ;;
  test | sanitize) ctest --preset "$preset" -j "$jobs" ;;
  *) echo "unknown job: $job (run, test, sanitize, fuzz, install-check, build)" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# Sets up a fresh Debian machine for the kvr7 tools, builds them and runs one of the jobs that
# usage() lists (scripts/setup.sh --help).  The job is checked before anything is installed or
# built; apt waits for another apt or dpkg that holds its lock instead of failing at once
# (APT_LOCK_TIMEOUT seconds, 600 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
usage: scripts/setup.sh [JOB]
Installs the Debian packages the job needs (as root, or through sudo), builds and runs the job:
  run            build the three programs, then run the main job (kvr7c on the built-in
                 simulator); the default
  test           build everything, then run every test
  sanitize       build with AddressSanitizer + UBSan, then run every test
  fuzz           build the fuzz targets with clang, run each for FUZZ_SECONDS (60)
  build          build everything, run nothing
  install-check  install a release build and its .deb away from this tree, check the .deb with
                 lintian and run the programs from both installs (scripts/install_check.sh)
  windows-syntax compile everything but the POSIX files with the Windows cross compiler
                 (scripts/check_windows_compile.sh)
  windows-check  cross-build the Windows programs, run their tests under wine, make the zip and
                 run the main job with kvr7c.exe on sim and on a COM port of wine, checking the
                 files it saves against the Linux kvr7c's; kvr7.exe's job in tmux, the installer
                 and the pictures in wineconsole likewise (scripts/windows_check.sh)
  -h, --help     show this and do nothing else
USAGE
}

job=${1:-run}
case "$job" in
  -h | --help) usage; exit 0 ;;
  run | test | sanitize | fuzz | build | install-check | windows-syntax | windows-check) ;;
  *) echo "setup.sh: unknown job: $job" >&2; usage >&2; exit 2 ;;
esac
if (($# > 1)); then
  echo "setup.sh: one job only, not: $*" >&2
  usage >&2
  exit 2
fi

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          binutils srecord tmux ser2net time clang-format python3
          dpkg-dev file man-db groff-base)
[ "$job" = fuzz ] && packages+=(clang libclang-rt-14-dev)
[ "$job" = install-check ] && packages+=(lintian)
[ "$job" = windows-syntax ] && packages=(g++-mingw-w64-x86-64-posix)
[ "$job" = windows-check ] && packages+=(g++-mingw-w64-x86-64-posix wine wine64 socat nsis
                                         xvfb x11-apps imagemagick fonts-vlgothic)

# apt-get as root or through sudo, waiting for the lock that another apt or dpkg holds.
apt_get() {
  local as=()
  [ "$(id -u)" = 0 ] || as=(sudo)
  "${as[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout="${APT_LOCK_TIMEOUT:-600}" "$@"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" = 0 ] || { command -v sudo >/dev/null && sudo -n true 2>/dev/null; }; then
    echo "Installing: ${missing[*]}"
    apt_get update -qq
    apt_get install -y -qq "${missing[@]}" >/dev/null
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
if [ "$job" = windows-syntax ]; then
  exec scripts/check_windows_compile.sh
fi
if [ "$job" = install-check ]; then
  JOBS=$jobs exec scripts/install_check.sh
fi
if [ "$job" = windows-check ]; then
  JOBS=$jobs exec scripts/windows_check.sh
fi
preset=default
[ "$job" = sanitize ] && preset=sanitize
# The main job needs only the programs (and the data and man pages laid out beside them).
targets=()
[ "$job" = run ] && targets=(--target kvr7c kvr7 kvr7sim)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"

case "$job" in
  run) exec scripts/main_job.sh ;;
  test | sanitize) ctest --preset "$preset" -j "$jobs" ;;
esac

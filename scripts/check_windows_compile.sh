#!/usr/bin/env bash
# Compiles every translation unit of the product's libraries and mains that is not a POSIX file
# (one under a posix/ folder or named *_posix.cpp; scripts/check_posix_files.py), and every such
# header on its own, with the Windows cross compiler, syntax only: a Windows build then needs only
# the files it adds beside the POSIX ones.
# Prints each failing file with its first errors and exits 1 when one fails.
# CXX overrides the compiler (x86_64-w64-mingw32-g++-posix), JOBS the parallel compiles (4).
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=${CXX:-x86_64-w64-mingw32-g++-posix}
command -v "$cxx" >/dev/null || { echo "check_windows_compile: $cxx not found" >&2; exit 2; }
folders=(platform link image cli engine screen features programmer apps sim_server)
mapfile -t files < <(git ls-files -- "${folders[@]/%//*.cpp}" "${folders[@]/%//*.h}" |
                       grep -vE '(^|/)posix/|_posix\.(cpp|h)$')
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
compile_one() {
  local out
  if ! out=$("$cxx" -x c++ -std=c++20 -fsyntax-only -Wall -Wextra -Wno-pragma-once-outside-header \
              -DKVR7_VERSION='"0"' -I. "$1" 2>&1); then
    { echo "FAILED: $1"; echo "$out" | head -5; } > "$2/$(echo "$1" | tr / _).failed"
  fi
}
export -f compile_one
export cxx
printf '%s\n' "${files[@]}" | xargs -P "${JOBS:-4}" -I{} bash -c 'compile_one "$1" "$2"' _ {} "$results"
failed=$(find "$results" -name '*.failed' | wc -l)
cat "$results"/*.failed 2>/dev/null || true
echo "$((${#files[@]} - failed)) of ${#files[@]} files compile for Windows ($cxx)"
((failed == 0))

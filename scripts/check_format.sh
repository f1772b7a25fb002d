#!/usr/bin/env bash
# Checks every tracked C++ source file against .clang-format; lists the files that differ and
# fails when there is one.  CLANG_FORMAT names another clang-format than the one on PATH.
#   scripts/check_format.sh          check
#   scripts/check_format.sh --fix    reformat the files that differ
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${CLANG_FORMAT:-clang-format}
if ! command -v "$tool" >/dev/null; then
  echo "check_format: $tool not found (Debian package clang-format)" >&2
  exit 1
fi

differ=()
while IFS= read -r -d '' file; do
  "$tool" --dry-run --Werror "$file" >/dev/null 2>&1 || differ+=("$file")
done < <(git ls-files -z -- '*.h' '*.cpp')

if ((${#differ[@]} == 0)); then exit 0; fi
if [ "${1:-}" = --fix ]; then
  "$tool" -i "${differ[@]}"
  printf 'reformatted: %s\n' "${differ[@]}"
  exit 0
fi
printf 'not formatted by .clang-format: %s\n' "${differ[@]}" >&2
echo "run scripts/check_format.sh --fix" >&2
exit 1

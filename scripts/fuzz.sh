#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs each for a bounded time.
#   scripts/fuzz.sh                 every target, FUZZ_SECONDS (default 60) each
#   scripts/fuzz.sh fuzz_image_load only the targets named
#   FUZZ_SECONDS=30 scripts/fuzz.sh fuzz_device_list fuzz_line_editor
#                                   the targets named, 30 s each
# Environment: FUZZ_SECONDS, FUZZ_BUILD_DIR (default build-fuzz), CXX (default clang++),
# FUZZ_JOBS (build jobs, default 2).
# Each target starts from its seeds in tests/fuzz/corpus/<target>/ and grows a working corpus in
# the build directory (the seeds are not touched).  Inputs that crash a target are written to
# tests/fuzz/<target>/crashes/; inputs already kept there are run again first.  The exit status
# is 1 when any target crashed, 2 when the build failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-2}
cxx=${CXX:-clang++}

if ! cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" >"$build.configure.log" 2>&1; then
  cat "$build.configure.log" >&2
  echo "fuzz: configuring failed" >&2
  exit 2
fi
rm -f "$build.configure.log"
if ! cmake --build "$build" -j"$jobs"; then
  echo "fuzz: build failed" >&2
  exit 2
fi

if (($#)); then
  targets=("$@")
else
  targets=()
  for bin in "$build"/bin/fuzz_*; do targets+=("$(basename "$bin")"); done
fi

mkdir -p "$build/logs" "$build/work"
failed=()
for target in "${targets[@]}"; do
  bin="$build/bin/$target"
  if [ ! -x "$bin" ]; then
    echo "fuzz: no target $target" >&2
    failed+=("$target")
    continue
  fi
  seeds="$root/tests/fuzz/corpus/$target"
  crashes="$root/tests/fuzz/$target/crashes"
  corpus="$build/corpus/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$crashes"
  # Runs in a scratch directory of its own, so that nothing the target leaves lands elsewhere.
  work=$(mktemp -d "$build/work/$target.XXXXXX")

  crashed=0
  for known in "$crashes"/*; do
    [ -f "$known" ] || continue
    if ! (cd "$work" && "$bin" -runs=1 "$known") >>"$log.replay" 2>&1; then
      echo "fuzz: $target still crashes on $known" >&2
      crashed=1
    fi
  done

  echo "fuzz: $target for ${seconds}s"
  start=$(date +%s)
  seedArgs=()
  [ -d "$seeds" ] && seedArgs=("$seeds")
  (cd "$work" && "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" "${seedArgs[@]}") >"$log" 2>&1
  rc=$?
  elapsed=$(($(date +%s) - start))
  runs=$(grep -m1 '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  if [ $rc -ne 0 ]; then
    crashed=1
    echo "fuzz: $target CRASHED after ${elapsed}s (log: $log)" >&2
    grep -E 'fuzz check failed|ERROR: |SUMMARY: |Test unit written' "$log" | head -5 >&2
  else
    echo "fuzz: $target ran ${elapsed}s, ${runs:-?} inputs, no crash"
  fi
  ((crashed)) && failed+=("$target")
  rm -rf "$work"
  rmdir "$crashes" "$root/tests/fuzz/$target" 2>/dev/null || true
done

if ((${#failed[@]})); then
  echo "fuzz: crashes in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all targets ran without a crash"

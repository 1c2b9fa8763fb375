#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each: first on its regression inputs (the inputs
# of faults found and mended), then on its seed corpus for a bounded time. Prints executions
# and coverage per target; fails on the first fault.
#   KEL_FUZZ_SECONDS    fuzzing time per target (default 20)
#   KEL_FUZZ_TARGETS    the targets to run, separated by spaces (default: all)
#   KEL_FUZZ_BUILD_DIR  build folder (default: build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh
build="${KEL_FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${KEL_FUZZ_SECONDS:-20}"
CC=clang CXX=clang++ cmake -S . -B "$build" -DKEL_FUZZ=ON -DKEL_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target kel_fuzz

targets="${KEL_FUZZ_TARGETS:-$(ls tests/fuzz/corpus)}"
for target in $targets; do
  program="$build/tests/fuzz/$target"
  work="$build/fuzz-run/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  regressions=(tests/fuzz/regressions/"$target"/*)
  if [ -e "${regressions[0]}" ]; then
    "$program" "${regressions[@]}" >"$work/regressions.log" 2>&1 ||
      { cat "$work/regressions.log"; echo "$target: a regression input fails"; exit 1; }
  fi
  # New inputs go to the work folder; the seed corpus in the tree is only read.
  "$program" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -artifact_prefix="$work/" "$work/corpus" "tests/fuzz/corpus/$target" >"$work/log" 2>&1 ||
    { tail -n 60 "$work/log"; echo "$target: fault found, input kept in $work"; exit 1; }
  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/log" | tail -n 1 || true)"
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")"
  echo "$target: ${executions} executions, ${done_line#*DONE }"
done

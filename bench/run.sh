#!/usr/bin/env bash
# Builds the benchmarks in an optimised build of their own (build-bench/) and runs every one.
# Extra arguments go to each benchmark, for example: bench/run.sh --benchmark_filter=GetLogs
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S native -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BUILD_BENCHMARKS=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_SHELL=OFF >/dev/null
cmake --build build-bench
for bench in build-bench/bench/*_bench; do
  echo "== ${bench##*/}"
  "$bench" "$@"
done

# Start-up of the real application (needs build/velmora from scripts/build.sh).
if [ -x build/velmora ]; then
  echo "== start-up (build/velmora)"
  scripts/with-display.sh node bench/startup.mjs
else
  echo "== start-up: skipped, build/velmora is missing (run scripts/build.sh first)"
fi

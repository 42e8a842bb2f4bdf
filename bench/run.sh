#!/usr/bin/env bash
# Runs every benchmark of the project and prints one table of its figures beside their goals
# (bench/all.mjs; the README explains how to read it). Builds the native benchmarks in an
# optimised build of their own (build-bench/); the benchmarks of the running application use
# build/velmora and the page in dist/ from scripts/build.sh, on a private display.
# Exit status 1 when a figure misses its goal or could not be measured.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S native -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BUILD_BENCHMARKS=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_SHELL=OFF >/dev/null
cmake --build build-bench
npx vite build --config bench/floor/vite.config.mjs  # the bare floor's page, build-bench/floor-page
exec scripts/with-display.sh node bench/all.mjs

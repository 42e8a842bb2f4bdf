#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

echo "== page unit tests"
npx vitest run

echo "== native tests"
# Desktop tests get a private X display (Xvfb, openbox) and D-Bus session.
scripts/with-display.sh ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== native unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S native -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_SHELL=OFF
cmake --build build-sanitize
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" -L unit

echo "== end-to-end tests of build/velmora (every suite in e2e/, capture and paste-back included)"
e2e/run.sh

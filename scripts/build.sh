#!/usr/bin/env bash
# Builds the page into dist/ and the native side into build/ (executable: build/velmora).
set -euo pipefail
cd "$(dirname "$0")/.."
npm run build
cmake -S native -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

#!/usr/bin/env bash
# Builds the page into dist/ and the native side into build/ (executable: build/velmora).
# Arguments go to the native configure step, e.g. scripts/build.sh -DVELMORA_WERROR=ON
set -euo pipefail
cd "$(dirname "$0")/.."
npm run build
cmake -S native -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build

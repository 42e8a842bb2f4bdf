#!/usr/bin/env bash
# Builds the page into dist/ and the native side into build/ (executable: build/velmora),
# installing the page's packages first when they are missing or stale.
#   scripts/build.sh [--app-only] [CMAKE_OPTION...]
# --app-only builds what `cmake --install build` installs and leaves the tests out. The other
# arguments go to the native configure step, e.g. scripts/build.sh -DVELMORA_WERROR=ON
set -euo pipefail
cd "$(dirname "$0")/.."
tests=ON
if [ "${1:-}" = --app-only ]; then
  tests=OFF
  shift
fi
scripts/page-packages.sh
npm run build
# The tests' switch is given every time, so that a full build after an --app-only one has them.
cmake -S native -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS="$tests" "$@"
cmake --build build

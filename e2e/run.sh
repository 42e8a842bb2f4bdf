#!/usr/bin/env bash
# Runs the end-to-end suite against build/velmora on a private display and session bus.
# Arguments are passed on to `node --test` (e.g. one test file).
set -euo pipefail
cd "$(dirname "$0")/.."

[ -x build/velmora ] || { echo "e2e: build/velmora is missing; run scripts/build.sh first" >&2; exit 1; }

files=("$@")
((${#files[@]})) || files=(e2e/*.test.mjs)
exec scripts/with-display.sh node --test --test-concurrency=1 "${files[@]}"

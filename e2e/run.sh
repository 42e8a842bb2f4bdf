#!/usr/bin/env bash
# Runs the end-to-end suite against build/velmora on a private display and session bus.
# Arguments are passed on to `node --test` (e.g. one test file).
set -euo pipefail
cd "$(dirname "$0")/.."

[ -x build/velmora ] || { echo "e2e: build/velmora is missing; run scripts/build.sh first" >&2; exit 1; }

files=("$@")
((${#files[@]})) || files=(e2e/*.test.mjs)
# A runtime directory of the run's own: what the applications keep there (the tray's icon file)
# never lands in the user's, nor in that of a run beside this one.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR=$runtime scripts/with-display.sh node --test --test-concurrency=1 "${files[@]}"

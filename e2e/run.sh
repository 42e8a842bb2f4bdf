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
# A document portal that something on the session bus started mounts its file system at
# $XDG_RUNTIME_DIR/doc and may still hold it for a moment after the bus has gone, and nothing can be
# removed from inside it. What is left behind is reported; it does not turn a passed run into a
# failed one.
remove_runtime() {
  if mountpoint -q "$runtime/doc"; then fusermount3 -u -z "$runtime/doc" || true; fi
  rm -rf "$runtime" || echo "e2e: could not remove $runtime" >&2
}
trap remove_runtime EXIT
XDG_RUNTIME_DIR=$runtime scripts/with-display.sh node --test --test-concurrency=1 "${files[@]}"

#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and starts Velmora. Without a display (no DISPLAY),
# it runs on a private Xvfb display with its own session bus: the application works there but
# nothing is visible; use it from a desktop session to see the window and the tray.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ]; then
  echo "start: no DISPLAY; running Velmora on a private Xvfb display (Ctrl+C ends it)" >&2
  exec scripts/with-display.sh build/velmora
fi
exec build/velmora

#!/usr/bin/env bash
# Sets up a fresh machine, builds what changed and starts Velmora.
# - The page is rebuilt only when one of its sources is newer than dist/; the native build is
#   incremental and only of the application (Ninja relinks only when something changed).
# - The database passphrase: VELMORA_DB_ENCRYPTION_KEY when set; otherwise Velmora keeps one of
#   the user's own in the Secret Service (or, without one, in
#   ${XDG_CONFIG_HOME:-~/.config}/velmora/db-passphrase, mode 600).
# - Without a display (no DISPLAY) Velmora runs on a private Xvfb display with its own session
#   bus: it works there, but nothing is visible. Start it from a desktop session to see it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

page_sources=(index.html src public package.json package-lock.json vite.config.ts tsconfig*.json)
if [ ! -f dist/index.html ] || [ -n "$(find "${page_sources[@]}" -newer dist/index.html -print -quit 2>/dev/null)" ]; then
  npm run build
fi
[ -f build/build.ninja ] || cmake -S native -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only the application: a start has no use for the tests, which would otherwise be rebuilt after
# every change to the sources they cover. Ninja directly (this directory is always Ninja's):
# `cmake --build` would add its own start-up to every start.
ninja -C build velmora

if [ -z "${DISPLAY:-}" ]; then
  echo "start: no DISPLAY; running Velmora on a private Xvfb display (Ctrl+C ends it)" >&2
  exec scripts/with-display.sh build/velmora
fi
exec build/velmora

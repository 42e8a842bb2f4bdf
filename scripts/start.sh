#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and starts Velmora.
# - The database passphrase: VELMORA_DB_ENCRYPTION_KEY when set; otherwise this user's own one,
#   created once (a random UUID) in ${XDG_CONFIG_HOME:-~/.config}/velmora/db-passphrase, mode 600.
# - Without a display (no DISPLAY) Velmora runs on a private Xvfb display with its own session
#   bus: it works there, but nothing is visible. Start it from a desktop session to see it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

if [ -z "${VELMORA_DB_ENCRYPTION_KEY+set}" ]; then
  key_file="${XDG_CONFIG_HOME:-$HOME/.config}/velmora/db-passphrase"
  if [ ! -s "$key_file" ]; then
    mkdir -p "$(dirname "$key_file")"
    (umask 077 && cat /proc/sys/kernel/random/uuid >"$key_file")
  fi
  VELMORA_DB_ENCRYPTION_KEY="$(cat "$key_file")"
  export VELMORA_DB_ENCRYPTION_KEY
fi

if [ -z "${DISPLAY:-}" ]; then
  echo "start: no DISPLAY; running Velmora on a private Xvfb display (Ctrl+C ends it)" >&2
  exec scripts/with-display.sh build/velmora
fi
exec build/velmora

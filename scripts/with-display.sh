#!/usr/bin/env bash
# Runs a command with a private X display (Xvfb, with the openbox window manager so windows are
# managed as on a user's desktop) and a private D-Bus session bus (for the tray). Used by the
# end-to-end tests, the benchmarks, and scripts/start.sh on a machine without a display.
set -euo pipefail
(($#)) || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }

if [ -z "${VELMORA_DISPLAY_SESSION:-}" ]; then
  exec env VELMORA_DISPLAY_SESSION=1 dbus-run-session -- "$(readlink -f "$0")" "$@"
fi

work=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd lets the server pick a free display number and write it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
started+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY

openbox >/dev/null 2>&1 &
started+=($!)

"$@"

#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and starts Velmora.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/velmora

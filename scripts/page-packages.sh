#!/usr/bin/env bash
# Installs the page's packages into node_modules/ when they are missing or older than
# package-lock.json. The native build needs them too: SQLCipher's sources come from one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

#!/usr/bin/env bash
# Draws the bundle icons from icon.svg (the mark) on a rounded gradient tile.
# The outputs are committed; rerun this only when the picture changes (needs ImageMagick and python3).
set -euo pipefail
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 512x512 gradient:'#7B5CFF'-'#2E9BFF' -distort SRT 45 \
  \( -size 512x512 xc:none -fill white -draw 'roundrectangle 16,16 495,495 112,112' \) \
  -compose DstIn -composite \
  \( -background none -density 96 icon.svg \) -compose Over -composite \
  PNG32:"$work/master.png"

png() { convert "$work/master.png" -resize "$1x$1" -strip -define png:exclude-chunks=date,time PNG32:"$2"; }

png 32 32x32.png
png 128 128x128.png
png 256 128x128@2x.png
for size in 16 48 64 512; do png "$size" "$work/$size.png"; done

convert "$work/16.png" 32x32.png "$work/48.png" 128x128@2x.png icon.ico

# An icns file is "icns", its total length, then (type, length, PNG data) chunks, lengths big-endian.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
chunks = [("icp4", f"{work}/16.png"), ("icp5", "32x32.png"), ("icp6", f"{work}/64.png"),
          ("ic07", "128x128.png"), ("ic08", "128x128@2x.png"), ("ic09", f"{work}/512.png")]
body = b""
for kind, path in chunks:
    data = open(path, "rb").read()
    body += kind.encode() + struct.pack(">I", len(data) + 8) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY

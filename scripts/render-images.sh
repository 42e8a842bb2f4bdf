#!/usr/bin/env bash
# Renders the page's raster pictures from their drawings in src/assets/drawings/.
# Needs rsvg-convert (Debian: librsvg2-bin) and ImageMagick's convert; the build itself does
# not, since the rendered files are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")/../src/assets"
rsvg-convert -w 717 -h 722 drawings/app_logo.svg -o app_logo.png
rsvg-convert -w 932 -h 242 drawings/example.svg -o example.png

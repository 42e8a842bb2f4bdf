#!/usr/bin/env bash
# Installs the build into temporary prefixes, as `cmake --install build --prefix DIR` does for a
# user (~/.local, /usr/local), and checks what a desktop finds there: the executable, a desktop
# entry that desktop-file-validate accepts and that starts that executable, and the icons in the
# hicolor theme's layout at their sizes. One prefix has a blank in its path, which the entry's
# Exec line must quote.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# The width and height of a PNG, from its IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

for prefix in "$work/local" "$work/with blank/usr"; do
  cmake --install "$build" --prefix "$prefix" >/dev/null
  [ -x "$prefix/bin/velmora" ] || fail "no executable in $prefix/bin"

  entry="$prefix/share/applications/app.velmora.desktop.desktop"
  if [ ! -f "$entry" ]; then fail "no desktop entry $entry"; continue; fi
  report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refuses $entry: $report"
  [ -z "$report" ] || fail "desktop-file-validate warns about $entry: $report"
  for line in "Type=Application" "Name=Velmora" "Icon=app.velmora.desktop" "Categories=Utility;" \
              "StartupWMClass=Velmora" "Terminal=false"; do
    grep -qxF "$line" "$entry" || fail "$entry lacks $line"
  done
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  case "$prefix" in
    *" "*) expected="\"$prefix/bin/velmora\"" ;;
    *) expected="$prefix/bin/velmora" ;;
  esac
  [ "$exec_line" = "$expected" ] || fail "Exec=$exec_line, expected $expected"

  icons="$prefix/share/icons/hicolor"
  for pair in 32x32:32x32 128x128:128x128 128x128@2:256x256; do
    dir=${pair%%:*} size=${pair##*:}
    file="$icons/$dir/apps/app.velmora.desktop.png"
    if [ ! -f "$file" ]; then fail "no icon $file"; continue; fi
    [ "$(png_size "$file")" = "$size" ] || fail "$file is $(png_size "$file"), not $size"
  done
  svg="$icons/scalable/apps/app.velmora.desktop.svg"
  [ -f "$svg" ] && grep -q '<svg' "$svg" || fail "no scalable icon $svg"
done
exit $failed

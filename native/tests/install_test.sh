#!/usr/bin/env bash
# Installs the build into temporary prefixes, as `cmake --install build --prefix DIR` does for a
# user (~/.local, /usr/local), and checks what a desktop finds there: the hardened executable,
# defining none of libcurl's functions, a desktop entry that desktop-file-validate accepts and
# that starts that executable, the icons in the hicolor theme's layout at their sizes, the manual
# page and the documentation; and that the README's removal (install again, remove the files of
# that install's manifest) removes them all. One prefix has a blank in its path, which the entry's
# Exec line must quote. With --package it checks the Debian package from `cpack -G DEB` instead:
# its fields, and the same files under /usr once unpacked.
set -euo pipefail
package=0
if [ "${1:-}" = --package ]; then package=1; shift; fi
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# The width and height of a PNG, from its IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

# check_hardening FILE: the hardening Debian's dpkg-buildflags gives a package, with immediate
# binding as well, as readelf shows it (the dynamic symbols stay when the file is stripped).
check_hardening() {
  local file=$1 header dynamic segments symbols
  header=$(readelf -hW "$file") dynamic=$(readelf -dW "$file") segments=$(readelf -lW "$file")
  symbols=$(readelf --dyn-syms -W "$file")
  grep -q 'Type: *DYN' <<<"$header" && grep -q 'FLAGS_1.*\bPIE\b' <<<"$dynamic" ||
    fail "$file is not a position-independent executable"
  grep -q GNU_RELRO <<<"$segments" || fail "$file has no read-only relocations (-z relro)"
  grep -Eq 'BIND_NOW|FLAGS_1.*\bNOW\b' <<<"$dynamic" || fail "$file binds lazily (no -z now)"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$file has no stack protector"
  grep -Eq '__[a-z0-9_]+_chk@' <<<"$symbols" || fail "$file calls no fortified libc function"
}

# check_exports FILE: the executable defines none of libcurl's functions, so that every library
# in the process that calls libcurl reaches libcurl itself (the executable exports its symbols,
# and they come first in every lookup).
check_exports() {
  local file=$1 defined
  defined=$(nm -D --defined-only "$file" | awk '$3 ~ /^curl_/ { print $3 }' | paste -sd ' ')
  [ -z "$defined" ] || fail "$file defines libcurl's $defined"
}

# check_tree ROOT PREFIX: the files installed for PREFIX, found below ROOT (the same directory,
# or where a package was unpacked).
check_tree() {
  local root=$1 prefix=$2
  if [ -x "$root$prefix/bin/velmora" ]; then
    check_hardening "$root$prefix/bin/velmora"
    check_exports "$root$prefix/bin/velmora"
  else
    fail "no executable in $root$prefix/bin"
  fi

  local entry="$root$prefix/share/applications/app.velmora.desktop.desktop"
  if [ -f "$entry" ]; then
    local report
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refuses $entry: $report"
    [ -z "$report" ] || fail "desktop-file-validate warns about $entry: $report"
    for line in "Type=Application" "Name=Velmora" "Icon=app.velmora.desktop" "Categories=Utility;" \
                "StartupWMClass=Velmora" "Terminal=false"; do
      grep -qxF "$line" "$entry" || fail "$entry lacks $line"
    done
    local exec_line expected
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    case "$prefix" in
      *" "*) expected="\"$prefix/bin/velmora\"" ;;
      *) expected="$prefix/bin/velmora" ;;
    esac
    [ "$exec_line" = "$expected" ] || fail "Exec=$exec_line, expected $expected"
  else
    fail "no desktop entry $entry"
  fi

  local icons="$root$prefix/share/icons/hicolor"
  for pair in 32x32:32x32 128x128:128x128 128x128@2:256x256; do
    local dir=${pair%%:*} size=${pair##*:}
    local file="$icons/$dir/apps/app.velmora.desktop.png"
    if [ ! -f "$file" ]; then fail "no icon $file"; continue; fi
    [ "$(png_size "$file")" = "$size" ] || fail "$file is $(png_size "$file"), not $size"
  done
  local svg="$icons/scalable/apps/app.velmora.desktop.svg"
  [ -f "$svg" ] && grep -q '<svg' "$svg" || fail "no scalable icon $svg"

  local manual="$root$prefix/share/man/man1/velmora.1.gz"
  [ -f "$manual" ] && gzip -dc "$manual" | grep -q '^\.TH VELMORA 1' || fail "no manual page $manual"
  local docs="$root$prefix/share/doc/velmora"
  grep -q 'All rights reserved' "$docs/copyright" 2>/dev/null || fail "no copyright notice in $docs"
  grep -q 'ZETETIC' "$docs/copyright" 2>/dev/null || fail "$docs/copyright lacks SQLCipher's licence"
  gzip -dc "$docs/changelog.gz" 2>/dev/null | head -1 | grep -q '^velmora (' ||
    fail "no change log in $docs"
}

if ((package)); then
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; exit 1; }
  deb=$(find "$work/package" -maxdepth 1 -name 'velmora_*.deb' -print -quit)
  if [ -z "$deb" ]; then fail "cpack made no package"; exit 1; fi
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = velmora ] || fail "Package: $(field Package)"
  [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
  [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is not a name and an address: $(field Maintainer)"
  # The libraries the executable links (from dpkg-shlibdeps) and what it runs or shows.
  for dependency in libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1 libsecret-1-0 \
                    libcurl4 libssl3 fonts-noto-core fonts-noto-color-emoji xdg-utils; do
    [[ ", $(field Depends), " == *", $dependency"[\ ,]* ]] || fail "Depends lacks $dependency: $(field Depends)"
  done
  while IFS= read -r line; do
    ((${#line} <= 80)) || fail "a description line is over 80 columns: $line"
  done < <(field Description)
  # Only the application's own files, all under /usr, owned by root.
  while read -r _ owner _ _ _ path; do
    case "$path" in ./usr/*) ;; *) fail "$path is outside /usr" ;; esac
    [ "$owner" = root/root ] || fail "$path is owned by $owner"
  done < <(dpkg-deb -c "$deb")
  dpkg-deb -x "$deb" "$work/root"
  check_tree "$work/root" /usr
  ! readelf -S "$work/root/usr/bin/velmora" | grep -q '\.symtab' || fail "the packaged executable is not stripped"
  exit $failed
fi

for prefix in "$work/local" "$work/with blank/usr"; do
  cmake --install "$build" --prefix "$prefix" >/dev/null
  check_tree "" "$prefix"
done
# The README's removal, after other installs from the same build directory rewrote its manifest
# (as cpack's staging install does): installing into the prefix once more, then removing the
# files that install lists. Nothing is left, and the other prefix keeps all its files.
for prefix in "$work/local" "$work/with blank/usr"; do
  cmake --install "$build" --prefix "$prefix" >/dev/null
  xargs -d '\n' rm -f -- <"$build/install_manifest.txt"
  left=$(find "$prefix" -not -type d)
  [ -z "$left" ] || fail "removing the manifest's files leaves $left"
  [ "$prefix" != "$work/local" ] || check_tree "" "$work/with blank/usr"
done
exit $failed

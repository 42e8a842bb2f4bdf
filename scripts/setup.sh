#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building, running and testing Velmora.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libfmt-dev libasio-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev libxtst-dev
  libsecret-1-dev libxres-dev
  # The interface in Hindi (Devanagari), the change log's colour emoji, and the opener for links.
  fonts-noto-core fonts-noto-color-emoji xdg-utils
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth x11-utils x11-xkb-utils xdotool xclip openbox webkit2gtk-driver
  # The end-to-end suites that run side by side bring up a loopback of their own.
  iproute2
  # Tests: a Secret Service of their own and its lookup tool, a broken one (a D-Bus service in
  # Python), the check of the installed desktop entry, a Wayland compositor without a screen, an
  # XEmbed tray, and an XSETTINGS manager (the desktop's text scale).
  gnome-keyring libsecret-tools python3-dbus python3-gi desktop-file-utils weston trayer xsettingsd
  # Desktop tests with the programs users run: terminals of three families, a GTK and a Qt
  # editor, clipboard managers, a StatusNotifier host, and the accessibility bus with its library.
  xterm rxvt-unicode lxterminal mousepad featherpad parcellite xfce4-clipman copyq
  # Terminals known only by their desktop entries (pterm, zutty, termit), and one that owns its
  # selection from a second X connection (Alacritty); the GL ones draw with Mesa's software
  # renderer.
  pterm zutty termit alacritty libgl1-mesa-dri
  # The road of Insert through each family of programs: a GtkEntry, Konsole, Emacs and a browser.
  zenity konsole emacs-gtk chromium
  haskell-gtk-sni-tray-utils at-spi2-core libatspi2.0-dev
  # The fuzz targets: clang with libFuzzer and the sanitizer runtimes (clang also checks that no
  # [[nodiscard]] result is dropped); clang-format for the format check of the C++ sources.
  clang-16 libclang-rt-16-dev clang-format-14
  nodejs npm
)

# One query for all packages: a start on a set-up machine should not wait for this.
declare -A installed=()
while read -r pkg status; do
  [ "$status" = "install ok installed" ] && installed[$pkg]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${APT_PACKAGES[@]}" 2>/dev/null || true)
missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
done
# A machine that already has a newer Node.js than Debian's keeps it.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi

scripts/page-packages.sh

#!/usr/bin/env bash
# Installs what the build, the demo and the tests need on Debian 12. Idempotent:
# does nothing when every package is already there.
set -euo pipefail

PACKAGES=(
  cmake g++ pkg-config ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev
  libcurl4-openssl-dev nlohmann-json3-dev libicu-dev libbrotli-dev
  libasio-dev libx11-dev libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-randr0-dev
  libgtest-dev googletest
  xvfb xauth dbus dbus-x11 openbox x11-utils x11-xserver-utils xdotool
  python3 python3-gi gir1.2-dbusmenu-glib-0.4 imagemagick
  chromium
  g++-mingw-w64-x86-64-posix wine wine64
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-pulseaudio
  xcompmgr openssl fonts-noto-color-emoji
  xfwm4 mutter xwayland xfce4-panel lxqt-panel haskell-gtk-sni-tray-utils
  clang libclang-rt-14-dev clang-format
  dpkg-dev file desktop-file-utils appstream lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null 2>&1; then
  SUDO=
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO apt-get install -y -qq --no-install-recommends nodejs
fi

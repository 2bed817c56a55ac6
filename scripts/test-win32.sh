#!/usr/bin/env bash
# Cross-builds the Windows pieces with mingw-w64 and runs their tests under
# Wine, in a virtual X display and a Wine prefix of their own for this run.
# Exits non-zero when the build or a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-win32
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release
cmake --build "$build"

WINEPREFIX="$(mktemp -d /tmp/veltora-wine.XXXXXX)"
export WINEPREFIX WINEDEBUG=-all
# No Mono or Gecko installer, no menu entries on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# One display for the whole run: the tests look at the desktop's foreground
# window and z-order, and placement expects a 1920 x 1080 work area.
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" bash -c '
  wineboot --init >/dev/null 2>&1
  # Wine places its windows itself: without a window manager on this
  # display, managed windows wait seconds for one on every unmap.
  wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
  status=0
  ctest --test-dir "$0" --output-on-failure --no-tests=error </dev/null || status=$?
  wineserver -k >/dev/null 2>&1 || true
  exit $status
' "$build"

#!/usr/bin/env bash
# Makes the Debian package out/veltora_VERSION_amd64.deb: installs what is
# missing, builds the program in build-package/ with the package setting on
# and packs it with CPack. The service origin is the build setting's default
# (the real service) unless a CMake setting is given, e.g.
#   bash scripts/package.sh -DVELTORA_SERVICE_ORIGIN=https://erp.example.com
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=build-package

cmake -S . -B "$build" -G Ninja -DVELTORA_TESTS=OFF -DVELTORA_DEB_PACKAGE=ON "$@" >/dev/null
cmake --build "$build" --parallel
rm -rf "$build/cpack"
cpack --config "$build/CPackConfig.cmake" -B "$build/cpack" >/dev/null
mkdir -p out
for deb in "$build"/cpack/*.deb; do
  cp "$deb" out/
  echo "out/$(basename "$deb")"
done

#!/usr/bin/env bash
# Configures and builds the program against the fixture service on loopback
# (the build the demo and the tests use). The service's port is baked into
# the build: VELTORA_FIXTURE_PORT if set, else the one this build folder
# already has, else a free loopback port picked for a new folder, so that
# builds of several clones can run their tests side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build

. scripts/fixture-port.sh
port=$(fixture_port "$build")

cmake -S . -B "$build" -G Ninja \
  -DVELTORA_SERVICE_ORIGIN="http://127.0.0.1:${port}" \
  -DVELTORA_FIXTURE_PORT="${port}" \
  -DVELTORA_GATEWAY_URL="http://127.0.0.1:8090" >/dev/null
cmake --build "$build" --parallel

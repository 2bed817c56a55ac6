#!/usr/bin/env bash
# Configures and builds the program against the fixture service on loopback
# (the build the demo and the tests use).
set -euo pipefail
cd "$(dirname "$0")/.."
PORT="${VELTORA_FIXTURE_PORT:-18765}"
cmake -S . -B build -G Ninja \
  -DVELTORA_SERVICE_ORIGIN="http://127.0.0.1:${PORT}" \
  -DVELTORA_FIXTURE_PORT="${PORT}" \
  -DVELTORA_GATEWAY_URL="http://127.0.0.1:8090" >/dev/null
cmake --build build --parallel

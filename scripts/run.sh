#!/usr/bin/env bash
# The demo: installs what is missing, builds the program against the fixture
# service and the fixture gateway on loopback, and starts it. Without a
# display it runs under Xvfb for a while and leaves a screenshot in
# out/screenshots/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
PORT="${VELTORA_FIXTURE_PORT:-18765}"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
python3 tests/fixtures/service.py --port "$PORT" --config "$(cat tests/fixtures/demo.json)" &
pids+=($!)
if [ -f tests/fixtures/gateway.py ]; then
  python3 tests/fixtures/gateway.py --port 8090 &
  pids+=($!)
fi
sleep 0.5

if [ -n "${DISPLAY:-}" ]; then
  ./build/veltora
else
  mkdir -p out/screenshots
  DEMO_SECONDS="${DEMO_SECONDS:-20}" tests/e2e/run-under-x.sh python3 tests/e2e/demo.py
  echo "screenshot: out/screenshots/demo.png"
fi

#!/usr/bin/env bash
# The demo: installs what is missing, builds the program against the fixture
# service and the fixture gateway on loopback, and starts it. Without a
# display it runs under Xvfb for a while and leaves a screenshot in
# out/screenshots/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
# The port the build was made for.
PORT=$(sed -n 's/^VELTORA_FIXTURE_PORT:[A-Z]*=\([0-9][0-9]*\)$/\1/p' build/CMakeCache.txt)

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
# Each server prints a first line once it listens (or ends on failure).
exec {service}< <(exec python3 -u tests/fixtures/service.py --port "$PORT" \
  --config "$(cat tests/fixtures/demo.json)")
pids+=($!)
read -r -u "$service" line || { echo "the fixture service did not start on port $PORT" >&2; exit 1; }
exec {gateway}< <(exec python3 -u tests/fixtures/gateway.py --port 8090)
pids+=($!)
read -r -u "$gateway" line || { echo "the fixture gateway did not start on port 8090" >&2; exit 1; }

if [ -n "${DISPLAY:-}" ]; then
  ./build/veltora
else
  mkdir -p out/screenshots
  DEMO_SECONDS="${DEMO_SECONDS:-20}" tests/e2e/run-under-x.sh python3 tests/e2e/demo.py
  echo "screenshot: out/screenshots/demo.png"
fi

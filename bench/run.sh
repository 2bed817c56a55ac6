#!/usr/bin/env bash
# Builds and runs the benchmarks under a fresh X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
tests/e2e/run-under-x.sh /usr/bin/python3 bench/startup.py
tests/e2e/run-under-x.sh /usr/bin/python3 bench/memory.py
tests/e2e/run-under-x.sh /usr/bin/python3 bench/bridge.py
tests/e2e/run-under-x.sh /usr/bin/python3 bench/bytes.py
build/bench/assets_bench build/bench/assets_bench_empty
tests/e2e/run-under-x.sh /usr/bin/python3 bench/relay.py
tests/e2e/run-under-x.sh /usr/bin/python3 bench/osctl.py

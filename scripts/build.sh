#!/usr/bin/env bash
# Configures and builds the program against the fixture service on loopback
# (the build the demo and the tests use). The service's port is baked into
# the build: VELTORA_FIXTURE_PORT if set, else the one this build folder
# already has, else a free loopback port picked for a new folder, so that
# builds of several clones can run their tests side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build

port="${VELTORA_FIXTURE_PORT:-}"
if [ -z "$port" ] && [ -f "$build/CMakeCache.txt" ]; then
  port=$(sed -n 's/^VELTORA_FIXTURE_PORT:[A-Z]*=\([0-9][0-9]*\)$/\1/p' "$build/CMakeCache.txt")
fi
if [ -z "$port" ]; then
  # Below the kernel's ephemeral range, so that no outgoing connection
  # takes it meanwhile; free now, by a bind.
  port=$(python3 - <<'PY'
import random, socket
low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
for _ in range(200):
    port = random.randrange(20000, max(20001, min(low, 32768)))
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    print(port)
    break
PY
)
  [ -n "$port" ] || { echo "build.sh: no free loopback port for the fixture service" >&2; exit 1; }
fi

cmake -S . -B "$build" -G Ninja \
  -DVELTORA_SERVICE_ORIGIN="http://127.0.0.1:${port}" \
  -DVELTORA_FIXTURE_PORT="${port}" \
  -DVELTORA_GATEWAY_URL="http://127.0.0.1:8090" >/dev/null
cmake --build "$build" --parallel

#!/usr/bin/env bash
# Sourced by the build scripts: fixture_port FOLDER... prints the fixture
# service's port for a build: VELTORA_FIXTURE_PORT if set, else the one the
# first of the build folders that has one was configured with, else a free
# loopback port (for a new folder).
fixture_port() {
  if [ -n "${VELTORA_FIXTURE_PORT:-}" ]; then
    echo "$VELTORA_FIXTURE_PORT"
    return
  fi
  local folder port
  for folder in "$@"; do
    [ -f "$folder/CMakeCache.txt" ] || continue
    port=$(sed -n 's/^VELTORA_FIXTURE_PORT:[A-Z]*=\([0-9][0-9]*\)$/\1/p' "$folder/CMakeCache.txt")
    if [ -n "$port" ]; then
      echo "$port"
      return
    fi
  done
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
  [ -n "$port" ] || { echo "no free loopback port for the fixture service" >&2; return 1; }
  echo "$port"
}

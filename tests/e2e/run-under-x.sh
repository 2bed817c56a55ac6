#!/usr/bin/env bash
# Runs a command on a virtual 1920 x 1080 X display of its own, with a
# session bus and openbox as the EWMH window manager; exits with the
# command's code.
set -euo pipefail
if [ -z "${VELTORA_UNDER_X:-}" ]; then
  export VELTORA_UNDER_X=1 NO_AT_BRIDGE=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    dbus-run-session -- "$0" "$@"
fi

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true' EXIT

# The window manager is up once it has announced itself on the root window;
# the deadline only bounds a failure.
deadline=$((SECONDS + 120))
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  if ((SECONDS > deadline)); then
    echo "run-under-x: openbox did not start" >&2
    exit 1
  fi
  sleep 0.05
done

"$@"

#!/usr/bin/env bash
# Runs a command on a fresh Xvfb display with an EWMH window manager
# (openbox) and a session bus of its own.
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  export NO_AT_BRIDGE=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
    dbus-run-session -- "$0" --inside "$@"
fi
shift
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
set +e
"$@"
rc=$?
kill "$wm" 2>/dev/null
exit $rc

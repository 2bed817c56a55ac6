#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, with a session bus and
# openbox as the EWMH window manager; exits with the command's code.
#
#   run-under-x.sh [--screen WxH] [--monitor "NAME GEOMETRY OUTPUTS"]... COMMAND...
#
# The screen is 1920 x 1080 unless given; each --monitor is handed to
# `xrandr --setmonitor` before the window manager starts (a leading "*" in
# NAME makes it the primary monitor).
set -euo pipefail
if [ -z "${VELTORA_UNDER_X:-}" ]; then
  screen=1920x1080
  monitors=""
  while [ $# -gt 0 ]; do
    case "$1" in
      --screen) screen=$2; shift 2 ;;
      --monitor) monitors+="$2"$'\n'; shift 2 ;;
      *) break ;;
    esac
  done
  export VELTORA_UNDER_X=1 NO_AT_BRIDGE=1 VELTORA_MONITORS="$monitors"
  # -noreset: the server would drop the monitors when xrandr disconnects.
  exec xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp -noreset" \
    dbus-run-session -- "$0" "$@"
fi

while IFS= read -r monitor; do
  [ -n "$monitor" ] || continue
  read -r -a words <<<"$monitor"
  xrandr --setmonitor "${words[@]}" >/dev/null
done <<<"$VELTORA_MONITORS"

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

#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, with a session bus and
# an EWMH window manager (openbox unless given); exits with the command's
# code.
#
#   run-under-x.sh [--screen WxH] [--monitor "NAME GEOMETRY OUTPUTS"]...
#                  [--wm openbox|xfwm4|mutter-x11|mutter-wayland] COMMAND...
#
# The screen is 1920 x 1080 unless given; each --monitor is handed to
# `xrandr --setmonitor` before the window manager starts (a leading "*" in
# NAME makes it the primary monitor). xfwm4 runs with its compositor;
# mutter-x11 is mutter as the X server's compositing manager; mutter-wayland
# is mutter's headless Wayland session with Xwayland, DISPLAY and
# WAYLAND_DISPLAY both set as in a GNOME session (no Xvfb, no --monitor).
# The command sees the manager's name in VELTORA_WM.
set -euo pipefail
if [ -z "${VELTORA_UNDER_X:-}" ]; then
  screen=1920x1080
  monitors=""
  wm=openbox
  while [ $# -gt 0 ]; do
    case "$1" in
      --screen) screen=$2; shift 2 ;;
      --monitor) monitors+="$2"$'\n'; shift 2 ;;
      --wm) wm=$2; shift 2 ;;
      *) break ;;
    esac
  done
  export VELTORA_UNDER_X=1 NO_AT_BRIDGE=1 VELTORA_MONITORS="$monitors" VELTORA_WM="$wm"
  if [ "$wm" = mutter-wayland ]; then
    # The compositor's sockets go in a runtime folder of this run's own.
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    unset DISPLAY WAYLAND_DISPLAY
    code=0
    dbus-run-session -- mutter --headless --wayland --virtual-monitor "$screen" -- "$0" "$@" ||
      code=$?
    rm -rf "$XDG_RUNTIME_DIR"
    exit "$code"
  fi
  # -noreset: the server would drop the monitors when xrandr disconnects.
  exec xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp -noreset" \
    dbus-run-session -- "$0" "$@"
fi

while IFS= read -r monitor; do
  [ -n "$monitor" ] || continue
  read -r -a words <<<"$monitor"
  xrandr --setmonitor "${words[@]}" >/dev/null
done <<<"$VELTORA_MONITORS"

wm=
case "${VELTORA_WM:=openbox}" in
  openbox) openbox --sm-disable >/dev/null 2>&1 & wm=$! ;;
  xfwm4) xfwm4 --compositor=on --vblank=off --sm-client-disable >/dev/null 2>&1 & wm=$! ;;
  mutter-x11) mutter --x11 --replace --sm-disable >/dev/null 2>&1 & wm=$! ;;
  mutter-wayland) ;;  # the session runs this script
  *) echo "run-under-x: unknown window manager $VELTORA_WM" >&2; exit 2 ;;
esac
trap '[ -z "$wm" ] || { kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; }' EXIT

# The window manager is up once it has announced itself on the root window;
# the deadline only bounds a failure.
deadline=$((SECONDS + 120))
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  if ((SECONDS > deadline)); then
    echo "run-under-x: $VELTORA_WM did not start" >&2
    exit 1
  fi
  sleep 0.05
done

"$@"

#!/usr/bin/env bash
# Draws the program's mark into the bundle icons of icons/. Run by hand when
# the mark changes; icons/ is committed. The build draws the notification-area
# image with tools/draw_mark.sh and takes the window icon from icons/32x32.png
# (src/lib/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/draw_mark.sh 32 icons/32x32.png
bash tools/draw_mark.sh 128 icons/128x128.png
bash tools/draw_mark.sh 256 icons/128x128@2x.png
convert icons/32x32.png \( icons/128x128.png -resize 48x48 \) \( icons/128x128@2x.png \) icons/icon.ico
python3 tools/make_icons.py

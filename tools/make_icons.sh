#!/usr/bin/env bash
# Draws the program's mark (an orange disc with a white "V") into the bundle
# icons, the built-in notification-area image and the default window icon's
# constant data. Run by hand when the mark changes; the outputs are committed.
set -euo pipefail
cd "$(dirname "$0")/.."
mark() {  # size output
  local s=$1 r
  r=$(( s / 2 - 1 ))
  convert -size "${s}x${s}" xc:none -fill '#F07840' \
    -draw "circle $((s/2)),$((s/2)) $((s/2)),1" \
    -fill white -stroke white -strokewidth $(( s / 12 > 1 ? s / 12 : 1 )) \
    -draw "polyline $((s*28/100)),$((s*30/100)) $((s/2)),$((s*72/100)) $((s*72/100)),$((s*30/100))" \
    -fill none -define png:color-type=6 "PNG32:$2"
}
mark 32 icons/32x32.png
mark 128 icons/128x128.png
mark 256 icons/128x128@2x.png
mark 512 tools/tray-512.png
convert icons/32x32.png \( icons/128x128.png -resize 48x48 \) \( icons/128x128@2x.png \) icons/icon.ico
python3 tools/make_icons.py

#!/usr/bin/env bash
# Draws the program's mark (an orange disc with a white "V") as a square
# RGBA PNG: draw_mark.sh SIZE OUTPUT. Without the time chunks, so that the
# same mark gives the same bytes at every build.
set -euo pipefail
s=$1
convert -size "${s}x${s}" xc:none -fill '#F07840' \
  -draw "circle $((s/2)),$((s/2)) $((s/2)),1" \
  -fill white -stroke white -strokewidth $(( s / 12 > 1 ? s / 12 : 1 )) \
  -draw "polyline $((s*28/100)),$((s*30/100)) $((s/2)),$((s*72/100)) $((s*72/100)),$((s*30/100))" \
  -fill none -define png:color-type=6 -define png:exclude-chunks=date,time "PNG32:$2"

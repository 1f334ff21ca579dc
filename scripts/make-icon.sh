#!/usr/bin/env bash
# Draws norvadel's icon (a framed picture: sky, sun, two hills) with ImageMagick
# at each size Windows asks for, and writes src/res/norvadel.ico. The icon is
# committed; run this only to change it. Each size is drawn on its own grid, so
# the small ones stay sharp instead of being scaled down from the large one.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 20 24 32 40 48 64 256)
for s in "${sizes[@]}"; do
  # Coordinates are given on a 32-unit grid and scaled to the size.
  k=$(echo "scale=4; $s / 32" | bc)
  p() { echo "scale=2; $1 * $k" | bc; }
  convert -size "${s}x${s}" xc:none \
    -fill '#3b4a5a' -draw "roundrectangle $(p 1),$(p 3) $(p 30.9),$(p 28.9) $(p 3),$(p 3)" \
    -fill '#8fd0ff' -draw "rectangle $(p 3),$(p 5) $(p 28.9),$(p 26.9)" \
    -fill '#ffd23c' -draw "circle $(p 22),$(p 11) $(p 25),$(p 11)" \
    -fill '#4f9d3a' -draw "polygon $(p 3),$(p 26.9) $(p 3),$(p 20) $(p 11),$(p 13) $(p 20),$(p 26.9)" \
    -fill '#2f7a2a' -draw "polygon $(p 12),$(p 26.9) $(p 21),$(p 17) $(p 28.9),$(p 23) $(p 28.9),$(p 26.9)" \
    -define png:exclude-chunks=date,time "PNG32:$work/$s.png"
done
# ICO keeps the small sizes as bitmaps and the 256 one as PNG, as Windows does.
convert $(for s in "${sizes[@]}"; do echo "$work/$s.png"; done) src/res/norvadel.ico
echo "make-icon: src/res/norvadel.ico ($(stat -c %s src/res/norvadel.ico) bytes)"

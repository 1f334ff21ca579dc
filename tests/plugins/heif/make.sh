#!/usr/bin/env bash
# Makes the HEIF pictures of the plug-in tests with libheif's own tools, each
# beside what heif-convert makes of it, so that no encoder runs under Wine and
# no big file is committed:
#   make.sh OUT_DIR
# For each case NAME: NAME.heic, and NAME.rgba, the picture as heif-convert
# shows it (rotation and mirroring applied), 8-bit RGBA rows from the top,
# preceded by a line "WIDTH HEIGHT" (ten-bit.rgba16: 16-bit samples).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
box() { /usr/bin/python3 "$here/heifbox.py" "$@"; }

# The sources: 61 x 37 (no multiple of a coding block) of smooth colour and
# noise, so that a pixel out of place or a channel swapped shows; the same in
# 16 bits for 10-bit pictures, and with a gradient of transparency.
convert -seed 5 -size 61x37 plasma:fractal -depth 8 PNG24:src.png
convert -seed 5 -size 61x37 plasma:fractal -depth 16 PNG48:src16.png
convert src.png \( -size 61x37 gradient:white-black \) -alpha off -compose CopyOpacity -composite PNG32:src-alpha.png
convert -seed 9 -size 7x5 plasma:fractal -depth 8 PNG24:tiny.png
convert -seed 3 -size 64x48 plasma:fractal -depth 8 PNG24:even.png

heif-enc -q 90 -o odd.heic src.png
heif-enc -q 90 -o tiny.heic tiny.png
heif-enc -q 90 -o even.heic even.png
heif-enc -q 90 -b 10 -o ten-bit.heic src16.png
heif-enc -q 90 -o alpha.heic src-alpha.png
heif-enc -q 90 -p chroma=444 -o chroma444.heic src.png
heif-enc -L -p chroma=444 --matrix_coefficients=0 -o lossless.heic src.png
# Turned (irot: quarter turns anticlockwise) and mirrored (imir 0: top to
# bottom, 1: left to right), and both, in that order.
for a in 1 2 3; do box property odd.heic "irot$a.heic" irot "0$a"; done
for m in 0 1; do box property odd.heic "imir$m.heic" imir "0$m"; done
box property irot1.heic irot1-imir0.heic imir 00
# The header after 100 KB of free space: more than a first head of the file.
box pad odd.heic padded.heic 100000
# An ICC profile in colr (heif-enc takes the PNG's iCCP), and the same
# pixels without it; the profile is kept beside them.
box icc adobe.icc
convert src.png -profile adobe.icc PNG24:src-icc.png
heif-enc -q 90 -o icc.heic src-icc.png
# Colour by code points (colr of type nclx, which heif-enc does not write):
# Display P3 (primaries 12, sRGB's curve 13) on the 8- and 10-bit pictures,
# and sRGB itself (primaries 1); matrix 6, full range, as heif-enc codes.
nclx() { printf '6e636c78%04x%04x%04x80' "$1" "$2" 6; }
box property odd.heic p3.heic colr "$(nclx 12 13)"
box property ten-bit.heic p3-ten-bit.heic colr "$(nclx 12 13)"
box property odd.heic srgb-nclx.heic colr "$(nclx 1 13)"
# A grid of 2 x 2 tiles of 64 x 64, shown as 120 x 100 (the last column and
# row cut).
convert -seed 7 -size 128x128 plasma:fractal -depth 8 src128.png
convert src128.png -crop 64x64 +repage PNG24:tile-%d.png
for i in 0 1 2 3; do heif-enc -q 90 -o "tile-$i.heic" "tile-$i.png" >/dev/null; done
box grid grid.heic 2 2 120 100 tile-0.heic tile-1.heic tile-2.heic tile-3.heic
rm -f tile-*

for f in *.heic; do
  name=${f%.heic}
  heif-convert --quiet "$f" "$name.png" >/dev/null
  size=$(convert "$name.png" -format '%w %h' info:)
  { echo "$size"; convert "$name.png" -depth 8 rgba:-; } >"$name.rgba"
  # Of the 10-bit picture also its 16-bit samples (little-endian): what its
  # colour is converted from.
  [ "$name" = ten-bit ] && { echo "$size"; convert "$name.png" -depth 16 -endian LSB rgba:-; } >"$name.rgba16"
  rm -f "$name.png"
done
rm -f ./*.png

# A flat 4096 x 4096 picture (a few KB), for a header that claims less; no
# reference of it is needed.
convert -size 4096x4096 xc:gray50 PNG24:flat.png
heif-enc -q 10 -o flat-4096.heic flat.png >/dev/null
rm -f flat.png

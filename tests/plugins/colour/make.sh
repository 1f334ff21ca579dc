#!/usr/bin/env bash
# Makes the JPEGs of the colour tests, each with a wide-gamut profile, beside
# what Little CMS's own tool makes of them:
#   make.sh OUT_DIR
# For each NAME (p3: Display P3, adobe: Adobe RGB (1998)): NAME.jpg, and
# NAME.rgba, its pixels in sRGB (relative colorimetric, black-point
# compensation), 8-bit RGBA rows from the top after a line "WIDTH HEIGHT".
# jpgicc would write its result as a JPEG again, whose coding error is more
# than the tests allow; so ImageMagick's decode of the file (the same
# libjpeg-turbo as the plug-in's) goes to tificc as a TIFF, the profile with it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# Colours beyond sRGB in either space, odd sizes, noise.
convert -seed 3 -size 97x65 plasma:fractal -modulate 100,170 -depth 8 src.png
for name in p3 adobe; do
  /usr/bin/python3 "$here/../tiff/icc.py" profile "$name" "$name.icc"
  # No profile in the source: the first one is attached, not converted to.
  convert src.png -profile "$name.icc" -quality 92 "$name.jpg"
  convert "$name.jpg" -compress None "$name.decoded.tif"
  tificc -t1 -b -w8 "$name.decoded.tif" "$name.srgb.tif"
  { convert "$name.jpg" -format '%w %h\n' info:; convert "$name.srgb.tif" -depth 8 rgba:-; } >"$name.rgba"
done
rm -f src.png ./*.tif ./*.icc

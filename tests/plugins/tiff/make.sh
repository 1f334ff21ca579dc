#!/usr/bin/env bash
# Makes the TIFF pictures of the plug-in tests, each beside what the native
# decoders make of it, so that no encoder runs under Wine and no big file is
# committed:
#   make.sh OUT_DIR
# For each case NAME: NAME.tif, and NAME.rgba, the first page as ImageMagick
# shows it (orientation applied), 8-bit RGBA rows from the top, preceded by
# a line "WIDTH HEIGHT".
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# The source: 61 x 37 (no multiple of a strip, a tile or a JPEG block) of
# smooth colour and noise, so that a pixel out of place or a channel swapped
# shows.
convert -seed 5 -size 61x37 plasma:fractal -depth 8 src.png
convert src.png \( -size 61x37 gradient:white-black \) -alpha off -compose CopyOpacity -composite src-alpha.png

tif() {  # tif NAME CONVERT_ARGS...: src.png through ImageMagick
  local name=$1
  shift
  convert "$@" "$name.tif"
}
tif none src.png -compress None
tif lzw src.png -compress LZW
tif deflate src.png -compress Zip
tif packbits src.png -compress RLE
tif jpeg src.png -compress JPEG -quality 90
tif rgb16 src.png -depth 16 -compress LZW
tif gray8 src.png -colorspace Gray -depth 8 -compress LZW
tif gray16 src.png -colorspace Gray -depth 16 -compress None
tif palette src.png -colors 50 -type Palette -compress LZW
tif cmyk src.png -colorspace CMYK -compress LZW
tif rgba src-alpha.png -compress LZW
tif gray-alpha src-alpha.png -colorspace Gray -compress LZW
tif rgba-associated src-alpha.png -define tiff:alpha=associated -compress None
tif tiled src.png -define tiff:tile-geometry=16x16 -compress Zip
tif strips src.png -define tiff:rows-per-strip=5 -compress LZW
tif pages src.png \( -size 61x37 xc:black \) -compress LZW
# JPEG of YCbCr, subsampled 2 x 2, in strips of 16 rows.
tiffcp -c jpeg:90 -r 16 none.tif jpeg-ycbcr.tif
# Big-endian (8 and 16 bits), planes one after the other, and BigTIFF.
tiffcp -B lzw.tif big-endian.tif
tiffcp -B rgb16.tif rgb16-big-endian.tif
tiffcp -p separate lzw.tif planar.tif
tiffcp -8 lzw.tif bigtiff.tif
# Bilevel pages, plain and as fax.
convert src.png -colorspace Gray -threshold 50% -monochrome -depth 1 -compress None bilevel.tif
tiffcp -c g3 bilevel.tif g3.tif
tiffcp -c g4 bilevel.tif g4.tif
convert src.png -colorspace Gray -depth 8 -define quantum:polarity=min-is-white -compress None min-is-white.tif
# The eight orientations of the same stored rows.
for o in 1 2 3 4 5 6 7 8; do
  convert src.png -compress LZW "stored.tif"
  tiffset -s 274 "$o" stored.tif
  mv stored.tif "orientation$o.tif"
done

for f in *.tif; do
  name=${f%.tif}
  size=$(convert "$f[0]" -auto-orient -format '%w %h' info:)
  { echo "$size"; convert "$f[0]" -auto-orient -depth 8 rgba:-; } >"$name.rgba"
done
rm -f src.png src-alpha.png

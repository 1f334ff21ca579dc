#!/usr/bin/env bash
# Makes the TIFF pictures of the plug-in tests, each beside what the native
# decoders make of it, so that no encoder runs under Wine and no big file is
# committed:
#   make.sh OUT_DIR
# For each case NAME: NAME.tif, and NAME.rgba, the first page as ImageMagick
# shows it (orientation applied), 8-bit RGBA rows from the top, preceded by
# a line "WIDTH HEIGHT". The pages with an embedded profile (icc-*) are shown
# as Little CMS's tificc converts them to sRGB instead (relative colorimetric,
# black-point compensation).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# The source: 61 x 37 (no multiple of a strip, a tile or a JPEG block) of
# smooth colour and noise, so that a pixel out of place or a channel swapped
# shows.
convert -seed 5 -size 61x37 plasma:fractal -depth 8 src.png
convert src.png \( -size 61x37 gradient:white-black \) -alpha off -compose CopyOpacity -composite src-alpha.png
# Alpha 0 or 255 only: colours that libtiff's premultiplied samples carry exactly.
convert src.png \( -size 61x37 gradient:white-black -threshold 50% \) -alpha off -compose CopyOpacity -composite \
  src-cutout.png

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

# 16-bit inks, in strips and in tiles.
tif cmyk16 src.png -colorspace CMYK -depth 16 -compress LZW
tif cmyk16-tiled src.png -colorspace CMYK -depth 16 -define tiff:tile-geometry=16x16 -compress Zip
tiffset -s 274 6 cmyk16-tiled.tif

# Embedded profiles (icc.py writes them): a wide RGB space, grey of gamma 1.8,
# a press; the pixels are those of the plain cases.
icc() { /usr/bin/python3 "$here/icc.py" "$@"; }
icc profile rgb wide.icc
icc profile grey grey.icc
icc profile cmyk press.icc
icc embed lzw.tif wide.icc icc-rgb.tif
convert src-cutout.png -compress LZW cutout.tif
icc embed cutout.tif wide.icc icc-cutout.tif
icc embed gray8.tif grey.icc icc-gray.tif
icc embed cmyk.tif press.icc icc-cmyk.tif
icc embed cmyk16.tif press.icc icc-cmyk16.tif
icc embed cmyk16-tiled.tif press.icc icc-cmyk16-tiled.tif
# A profile of another kind than the pixels' is not used.
icc embed lzw.tif grey.icc icc-mismatched.tif

for f in *.tif; do
  name=${f%.tif}
  size=$(convert "$f[0]" -auto-orient -format '%w %h' info:)
  shown=$f
  if [[ $name == icc-* && $name != icc-mismatched ]]; then
    shown=$name.srgb.tif
    tificc -t1 -b -w8 "$f" "$shown"
  fi
  { echo "$size"; convert "$shown[0]" -auto-orient -depth 8 rgba:-; } >"$name.rgba"
done
rm -f src.png src-alpha.png src-cutout.png ./*.srgb.tif

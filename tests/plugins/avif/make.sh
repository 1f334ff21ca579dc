#!/usr/bin/env bash
# Makes the AVIF pictures of the plug-in tests with the native encoder, each
# beside what the native decoder makes of it, so that no encoder runs under
# Wine and no big file is committed:
#   make.sh OUT_DIR
# For each case NAME: NAME.avif, and NAME.rgba, the picture as avifdec
# decodes it, turned and mirrored as the file's irot and imir say (avifdec
# leaves them to the viewer), 8-bit RGBA rows from the top, preceded by a line
# "WIDTH HEIGHT". The YUV avifdec writes is converted to RGB by shown.py as
# libavif's own floating-point path does: avifdec's PNG would go through
# libyuv where it can, whose fixed point and edges differ by a few levels.
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# The sources: 61 x 37 (odd both ways, so that the last chroma column and
# row stand alone) of smooth colour and noise, so that a pixel out of place or
# a channel swapped shows; the same with an alpha ramp; small odd sizes.
convert -seed 5 -size 61x37 plasma:fractal -depth 8 src.png
convert src.png \( -size 61x37 gradient:white-black \) -alpha off -compose CopyOpacity -composite src-alpha.png
convert -seed 6 -size 61x37 plasma:fractal -alpha off -depth 8 second.png

declare -A turn=()
avif() {  # avif NAME SOURCE AVIFENC_ARGS...
  local name=$1 source=$2
  shift 2
  avifenc -s 8 --min 10 --max 30 "$@" "$source" "$name.avif" >/dev/null
}
avif yuv420 src.png -y 420
avif yuv422 src.png -y 422
avif yuv444 src.png -y 444
avif grey src.png -y 400
avif limited src.png -y 420 -r limited
avif bt709 src.png -y 420 --cicp 1/13/1
avif depth10 src.png -d 10 -y 420
avif depth10-limited src.png -d 10 -y 422 -r limited
avif depth12 src.png -d 12 -y 444
avif alpha src-alpha.png -y 420
avif alpha10 src-alpha.png -d 10 -y 444
avif lossless src.png -l
# A profile of wide primaries and gamma 1.8 in the colour box (avifdec leaves it alone).
python3 "$here/icc.py" wide.icc
avif icc src.png -y 444 --icc wide.icc
# BT.2020 and PQ in 10 bits: converted from 16-bit samples, which shown.py
# writes for it as NAME.rgb16.
avif pq10 src.png -d 10 -y 444 --cicp 9/16/9
for s in 1x1 3x5 17x9 2x2; do
  convert src.png -resize "$s!" "s$s.png"
  avif "size$s" "s$s.png" -y 420
done
avif irot1 src.png --irot 1 && turn[irot1]=rot90
avif irot2 src.png --irot 2 && turn[irot2]=rot90,rot90
avif irot3 src.png --irot 3 && turn[irot3]=rot90,rot90,rot90
avif imir0 src.png --imir 0 && turn[imir0]=flip
avif imir1 src.png --imir 1 && turn[imir1]=flop
avif irot1-imir0 src.png --irot 1 --imir 0 && turn[irot1-imir0]=rot90,flip
avif irot3-imir1 src-alpha.png --irot 3 --imir 1 && turn[irot3-imir1]=rot90,rot90,rot90,flop
# Large enough (over 256 K pixels) to be converted in bands beside each other.
convert -seed 7 -size 600x450 plasma:fractal \( -size 600x450 gradient:white-black \) -alpha off \
  -compose CopyOpacity -composite -depth 8 big.png
avif bands big.png -y 420
# A sequence of two frames: the first is shown.
avifenc -s 8 --min 10 --max 30 src.png second.png sequence.avif >/dev/null
# Tiles: a grid of 2 x 2 cells (each 80 x 64, within the grid's rules for
# 4:2:0), shown as one picture.
convert -seed 8 -size 160x128 plasma:fractal -alpha off -depth 8 grid.png
avif grid2x2 grid.png -y 420 --grid 2x2
# Colour premultiplied by alpha: shown straight (the test divides).
avif premultiplied src-alpha.png -y 444 --premultiply
# 640 x 480 with a centred clean aperture of 600 x 400 (from 20, 40); then
# also turned, the crop coming first.
convert -seed 9 -size 640x480 plasma:fractal -alpha off -depth 8 wide.png
avif clap wide.png -y 420 --clap 600,1,400,1,0,1,0,1 && turn[clap]=crop:20:40:600:400
avif clap-irot1 wide.png -y 420 --clap 600,1,400,1,0,1,0,1 --irot 1 && turn[clap-irot1]=crop:20:40:600:400,rot90
# A layered picture of two operating points (libavif's own test file
# draw_points_idat_progressive.avif, made by its avifenc --progressive; BSD
# licence, as libavif's): the highest quality shown. Then the same naming
# operating point 1 (an a1op property).
cp "$here/layered.avif" layered.avif
python3 "$here/a1op.py" layered.avif 1 layered-op1.avif
# Limited range in the AV1 stream, full in the colr box: the box rules.
avif limited-colr-full src.png -y 420 -r limited
python3 "$here/range.py" limited-colr-full.avif full
# Display P3 (its profile in the colr box) in 8 bits: shown as Little CMS
# converts avifdec's unrounded samples (NAME.rgb16); and flat patches of
# known colours, nearly lossless, near the exact conversion of the colours
# made (p3-patches.expected: "X Y R G B" of each patch's centre in sRGB).
python3 "$here/icc.py" p3.icc p3
avif p3 src.png -y 420 --icc p3.icc
python3 "$here/patches.py" patches.ppm p3.colours
convert patches.ppm patches.png
avif p3-patches patches.png -y 444 --min 0 --max 2 --icc p3.icc
while read -r x y r g b; do
  echo "$x $y $(echo "$r $g $b" | transicc -t1 -n -i p3.icc -o '*sRGB' 2>/dev/null | xargs)"
done <p3.colours >p3-patches.expected

for f in *.avif; do
  name=${f%.avif}
  avifdec "$f" "$name.y4m" >/dev/null 2>&1
  matrix=$(avifdec --info "$f" | sed -n 's/.*Matrix Coeffs\. *: *//p')
  alpha=-
  if avifdec --info "$f" | grep -q 'Alpha *: *\(Not premultiplied\|Premultiplied\)'; then
    avifdec -d 8 "$f" "$name-alpha.png" >/dev/null
    convert "$name-alpha.png" -alpha extract -depth 8 "gray:$name.alpha" && alpha=$name.alpha
  fi
  wide=()
  case $name in pq10 | p3 | p3-patches | icc | bt709) wide=("$name.rgb16") ;; esac
  python3 "$here/shown.py" "$name.y4m" "$matrix" "$alpha" "${turn[$name]:--}" "$name.rgba" "${wide[@]}"
  rm -f "$name.y4m" "$name-alpha.png" "$name.alpha"
done
rm -f ./*.png ./*.ppm p3.colours

#!/usr/bin/env bash
# Makes the JPEG XL pictures of the plug-in tests with the native encoder, each
# beside what the native decoder makes of it, so that no encoder runs under
# Wine and no big file is committed:
#   make.sh OUT_DIR
# For each case NAME: NAME.jxl, and NAME.rgba, djxl's picture (at the file's
# depth, 16 bits of a float one: djxl's own 8-bit PNG of a deeper picture is
# broken) taken to 8 bits by ImageMagick (orientation applied, grey as RGB), 8-bit RGBA rows
# from the top, preceded by a line "WIDTH HEIGHT". Display P3 pictures are
# taken to sRGB by Little CMS's tificc, as the plug-in shows them; of an
# animation the reference is its source's first frame.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# PNGs without colour chunks (ImageMagick writes gamma 1/2.2 by default, which
# the encoder would keep): the encoder takes them as sRGB.
plain=(-define png:exclude-chunk=gAMA,cHRM,sRGB,iCCP,bKGD)
# 61 x 37 (no multiple of a block or a group) of smooth colour and noise, so
# that a pixel out of place or a channel swapped shows; 300 x 260 crosses the
# 256-pixel groups that threads decode apart.
convert -seed 5 -size 61x37 plasma:fractal -depth 8 "${plain[@]}" src.png
convert -seed 6 -size 300x260 plasma:fractal -depth 8 "${plain[@]}" wide.png
convert -seed 7 -size 61x37 plasma:fractal -depth 16 "${plain[@]}" src16.png
convert src.png \( -size 61x37 gradient:white-black \) -alpha off -compose CopyOpacity -composite "${plain[@]}" src-alpha.png
convert src16.png -define quantum:format=floating-point -depth 32 src-float.pfm
convert -size 1x1 xc:'#3080c0' -depth 8 "${plain[@]}" one.png

jxl() {  # jxl NAME SOURCE CJXL_ARGS...
  local name=$1 source=$2
  shift 2
  cjxl "$source" "$name.jxl" --quiet "$@" >/dev/null 2>&1 || cjxl "$source" "$name.jxl" "$@"
}
jxl lossless src.png -d 0
jxl lossy src.png -d 1
jxl lossy-wide wide.png -d 1 -e 7
jxl lossless-wide wide.png -d 0 -e 1
jxl one-pixel one.png -d 0
jxl rgb16 src16.png -d 0
jxl rgb16-lossy src16.png -d 1
jxl float src-float.pfm -d 0
convert src.png -colorspace Gray -depth 8 "${plain[@]}" grey.png
jxl grey grey.png -d 0
jxl grey-lossy grey.png -d 1
jxl alpha src-alpha.png -d 0
jxl alpha-lossy src-alpha.png -d 1
convert src-alpha.png -colorspace Gray "${plain[@]}" grey-alpha.png
jxl grey-alpha grey-alpha.png -d 0
# Display P3 by name (the encoder is told the pixels are P3), kept as it is
# and in XYB, which the decoder renders back into P3.
jxl p3 src.png -d 0 -x color_space=RGB_D65_DCI_Rel_SRG
jxl p3-lossy src.png -d 1 -x color_space=RGB_D65_DCI_Rel_SRG
# And as an ICC profile in the file (the decoder's own of Display P3, put in a PNG).
djxl p3.jxl p3.png --icc_out=p3.icc >/dev/null 2>&1
convert src.png -profile p3.icc src-p3.png
jxl p3-icc src-p3.png -d 0
# A JPEG kept as it is (cjxl's default for JPEG input), decoded as pixels.
convert src.png -quality 90 src.jpg
jxl jpeg src.jpg
# An animation of three frames; the first is shown.
convert -delay 10 src.png wide.png[61x37+0+0] \( src.png -negate \) -colors 200 anim.gif
jxl animation anim.gif -d 0
# The eight orientations, from a JPEG whose EXIF block names each: the
# encoder takes it into the codestream's header.
for o in 1 2 3 4 5 6 7 8; do
  /usr/bin/python3 - "$o" <<'PY'
import struct, sys
o = int(sys.argv[1])
j = open('src.jpg', 'rb').read()
tiff = b'II' + struct.pack('<HIH', 42, 8, 1) + struct.pack('<HHIHH', 0x112, 3, 1, o, 0) + struct.pack('<I', 0)
app1 = b'Exif\0\0' + tiff
open('oriented.jpg', 'wb').write(j[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + j[2:])
PY
  jxl "orientation$o" oriented.jpg
done

for f in *.jxl; do
  name=${f%.jxl}
  if [ "$name" = animation ]; then
    ref="anim.gif[0]"
  else
    djxl "$f" decoded.png --bits_per_sample=$([ "$name" = float ] && echo 16 || echo 0) >/dev/null 2>&1
    ref=decoded.png
    case $name in p3*)
      convert decoded.png decoded.tif
      tificc decoded.tif srgb.tif
      ref=srgb.tif ;;
    esac
  fi
  size=$(convert "$ref" -format '%w %h' info:)
  { echo "$size"; convert "$ref" -depth 8 rgba:-; } >"$name.rgba"
done
rm -f ./*.png ./*.tif ./*.jpg ./*.gif ./*.pfm ./*.icc

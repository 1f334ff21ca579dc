#!/usr/bin/env bash
# Draws the pictures of samples/ with ImageMagick: simple scenes in each format
# the browser shows (JPEG, PNG, GIF, WebP, TIFF, AVIF, HEIC and JPEG XL through
# the bundled plug-in, BMP by itself) and a subfolder. The encoders of the newer
# formats are Debian's own tools (libavif-bin, libheif-examples, libjxl-tools). Run by hand when a sample changes; the files are
# committed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=samples
rm -rf "$out"
mkdir -p "$out/more"
strip=(-strip -define png:exclude-chunks=date,time)

# An evening sky over hills, with the sun going down.
convert -size 240x180 gradient:'#4b2a7e-#ff9a3c' \
  -fill '#ffd27a' -draw 'circle 120,118 120,92' \
  -fill '#2b1b3a' -draw 'polygon 0,180 0,132 50,112 110,138 170,104 240,128 240,180' \
  -quality 80 "${strip[@]}" "$out/sunset.jpg"

# A house on a meadow under a blue sky.
convert -size 200x150 xc:'#8fd0ff' \
  -fill '#5cb85c' -draw 'rectangle 0,110 200,150' \
  -fill '#f2e3c6' -draw 'rectangle 60,70 140,120' \
  -fill '#b5433a' -draw 'polygon 50,72 100,35 150,72' \
  -fill '#6b4226' -draw 'rectangle 92,90 108,120' \
  -fill '#ffffff' -draw 'rectangle 68,80 84,96' -draw 'rectangle 116,80 132,96' \
  -fill '#fff59a' -draw 'circle 170,28 170,14' \
  "${strip[@]}" "PNG8:$out/house.png"

# A smiling face on a transparent ground.
convert -size 120x120 xc:none \
  -fill '#ffd21f' -stroke '#8a6d00' -strokewidth 3 -draw 'circle 60,60 60,8' \
  -fill '#3a2a00' -stroke none -draw 'ellipse 42,48 7,10 0,360' -draw 'ellipse 78,48 7,10 0,360' \
  -fill none -stroke '#3a2a00' -strokewidth 5 -draw 'arc 30,50 90,92 20,160' \
  "$out/smile.gif"

# A leaf on a pale ground.
convert -size 200x150 xc:'#f4f1e6' \
  -fill '#3f8f3a' -draw 'ellipse 100,75 70,32 0,360' \
  -stroke '#24561f' -strokewidth 3 -draw 'line 34,75 170,75' \
  -draw 'line 70,75 55,55' -draw 'line 100,75 88,48' -draw 'line 130,75 120,50' \
  -draw 'line 70,75 55,95' -draw 'line 100,75 88,102' -draw 'line 130,75 120,100' \
  -quality 80 "$out/leaf.webp"

# A sailing boat at sea, as a Windows bitmap of 256 colours.
convert -size 96x72 gradient:'#9ad8ff-#e6f6ff' \
  -fill '#1f5f9f' -draw 'rectangle 0,50 96,72' \
  -fill '#7a4a1e' -draw 'polygon 26,50 70,50 62,58 34,58' \
  -fill '#ffffff' -draw 'polygon 48,14 48,48 70,48' -draw 'polygon 46,20 46,48 30,48' \
  -type Palette -compress None "BMP3:$out/boat.bmp"

# The subfolder: a transparent flower, stripes, and a name in Japanese.
convert -size 120x120 xc:none \
  -fill '#ff6fa5' -draw 'circle 60,32 60,12' -draw 'circle 88,60 108,60' \
  -draw 'circle 60,88 60,108' -draw 'circle 32,60 12,60' \
  -fill '#ffd400' -draw 'circle 60,60 60,44' \
  "${strip[@]}" "PNG32:$out/more/flower.png"
convert -size 160x100 xc:'#20305a' \
  -fill '#ff5a36' -draw 'rectangle 0,0 160,20' -fill '#ffb636' -draw 'rectangle 0,40 160,60' \
  -fill '#4ad9a0' -draw 'rectangle 0,80 160,100' \
  "$out/more/stripes.gif"
convert -size 200x150 xc:'#0b1030' \
  -stroke '#ffcf4a' -strokewidth 2 \
  -draw 'line 100,70 100,20' -draw 'line 100,70 140,40' -draw 'line 100,70 150,75' \
  -draw 'line 100,70 135,108' -draw 'line 100,70 65,105' -draw 'line 100,70 52,72' -draw 'line 100,70 62,35' \
  -stroke none -fill '#ff5a8a' -draw 'circle 100,70 100,62' \
  -quality 80 "${strip[@]}" "$out/more/花火.jpg"
# A faxed page of lines of text, in black and white, CCITT group 4.
convert -size 210x297 xc:white -fill black \
  -draw 'rectangle 20,20 120,34' \
  -draw 'rectangle 20,50 190,56' -draw 'rectangle 20,64 176,70' -draw 'rectangle 20,78 184,84' \
  -draw 'rectangle 20,92 150,98' -draw 'rectangle 20,120 190,126' -draw 'rectangle 20,134 168,140' \
  -draw 'rectangle 20,148 186,154' -draw 'rectangle 20,162 110,168' -draw 'circle 160,250 160,232' \
  -monochrome -compress Group4 "$out/scan.tif"

# The newer formats, each from a scene drawn as PNG first.
scene=$(mktemp -d)
trap 'rm -rf "$scene"' EXIT
# A paper lantern glowing at night (AVIF).
convert -size 220x140 gradient:'#0a0f2e-#2d1b4e' \
  -fill '#ff7b2e' -draw 'ellipse 110,72 34,44 0,360' -fill '#ffd08a' -draw 'ellipse 110,72 18,30 0,360' \
  -fill '#3a2010' -draw 'rectangle 96,22 124,30' -draw 'rectangle 96,114 124,122' \
  "${strip[@]}" "$scene/lantern.png"
avifenc --min 10 --max 30 -s 6 "$scene/lantern.png" "$out/more/lantern.avif" >/dev/null
# A carp in a pond (HEIC, as phones save photos).
convert -size 160x120 xc:'#1f6f6a' \
  -fill '#ffffff' -draw 'ellipse 80,60 42,18 0,360' -fill '#e8452c' -draw 'ellipse 70,56 16,10 0,360' \
  -draw 'ellipse 98,64 10,7 0,360' -fill '#ffffff' -draw 'polygon 122,60 146,44 146,76' \
  "${strip[@]}" "$scene/koi.png"
heif-enc -q 70 "$scene/koi.png" -o "$out/more/koi.heic" >/dev/null
# The moon over a dark sea (JPEG XL).
convert -size 150x150 gradient:'#061028-#12305a' \
  -fill '#f4efd2' -draw 'circle 96,46 96,24' -fill '#0a1a33' -draw 'rectangle 0,110 150,150' \
  -fill '#f4efd2' -draw 'rectangle 80,118 112,120' -draw 'rectangle 86,128 106,130' \
  "${strip[@]}" "$scene/moon.png"
cjxl -d 1 "$scene/moon.png" "$out/more/moon.jxl" >/dev/null 2>&1
ls -l "$out" "$out/more"

#!/usr/bin/env bash
# Makes the small pictures of the plug-in tests with ImageMagick. Run by hand
# when a picture is added; the files are committed, so that the tests depend
# on no encoder. Every picture is the same 64 x 32 layout of four 32 x 16
# quadrants (red, green / blue, white: "quad"), or a variation of it that the
# tests know.
set -euo pipefail
cd "$(dirname "$0")"
im() { convert "$@"; }
strip=(-strip -define png:exclude-chunks=date,time)

quad() {  # quad TL TR BL BR OUT...
  im \( -size 32x16 "xc:$1" "xc:$2" +append \) \( -size 32x16 "xc:$3" "xc:$4" +append \) -append "${@:5}"
}

quad red lime blue white "${strip[@]}" PNG24:quad.png
quad red lime blue white -sampling-factor 1x1 -quality 95 "${strip[@]}" quad.jpg
quad red lime blue white -sampling-factor 2x2 -quality 95 -interlace JPEG "${strip[@]}" quad-progressive.jpg
# Noise, so that the scans are long enough to cut in the middle.
im -size 96x96 xc:gray50 -seed 7 -attenuate 0.6 +noise Gaussian -quality 90 "${strip[@]}" noise.jpg
im -size 96x96 xc:gray50 -seed 7 -attenuate 0.6 +noise Gaussian -quality 90 -interlace JPEG "${strip[@]}" noise-progressive.jpg
quad 'gray(0)' 'gray(85)' 'gray(170)' 'gray(255)' -colorspace Gray -type Grayscale -quality 95 "${strip[@]}" gray.jpg
quad red lime blue white -colorspace CMYK -sampling-factor 1x1 -quality 95 "${strip[@]}" cmyk.jpg
quad red lime blue white -interlace PNG "${strip[@]}" PNG24:quad-interlaced.png
quad 'gray(64)' 'gray(128)' 'gray(192)' 'gray(255)' -define png:bit-depth=16 -define png:color-type=0 "${strip[@]}" gray16.png
# Alpha: green half transparent, blue fully transparent.
quad red 'rgba(0,255,0,0.5)' 'rgba(0,0,255,0)' white "${strip[@]}" PNG32:quad-alpha.png
# Binary transparency (blue quadrant transparent) in a palette: PNG and GIF.
quad red lime 'rgba(0,0,255,0)' white "${strip[@]}" PNG8:quad-palette.png
quad red lime blue white quad.gif
quad red lime 'rgba(0,0,255,0)' white quad-transparent.gif
quad red lime blue white -interlace GIF quad-interlaced.gif
# A 16 x 8 red frame at (8, 4) of a 64 x 32 screen: the rest is left transparent.
im -size 16x8 xc:red -repage 64x32+8+4 partial.gif
# Two frames: the first is the quad, the second all black.
im -size 64x32 xc:black black.tmp.png
quad red lime blue white first.tmp.png
im -delay 10 first.tmp.png black.tmp.png -loop 0 animated.gif
quad red lime blue white -define webp:lossless=true quad.webp
quad red lime blue white -quality 90 quad-lossy.webp
quad red 'rgba(0,255,0,0.5)' 'rgba(0,0,255,0)' white -define webp:lossless=true -define webp:exact=true quad-alpha.webp
# ImageMagick's own animated WebP comes out wrong: put the two lossless frames
# into an animation container by hand.
im black.tmp.png -define webp:lossless=true black.tmp.webp
python3 - <<'PY'
import struct
def chunk(tag, data):
    return tag + struct.pack('<I', len(data)) + data + (b'\0' if len(data) % 2 else b'')
def frame_data(path):  # the VP8L chunk of a still lossless file
    b = open(path, 'rb').read()
    assert b[12:16] == b'VP8L'
    return b[12:]
def u24(v):
    return struct.pack('<I', v)[:3]
w, h = 64, 32
body = chunk(b'VP8X', bytes([0x02, 0, 0, 0]) + u24(w - 1) + u24(h - 1))
body += chunk(b'ANIM', struct.pack('<IH', 0xffffffff, 0))
for f in ('quad.webp', 'black.tmp.webp'):
    body += chunk(b'ANMF', u24(0) + u24(0) + u24(w - 1) + u24(h - 1) + u24(100) + bytes([0x02]) + frame_data(f))
open('animated.webp', 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(body)) + b'WEBP' + body)
PY
rm -f ./*.tmp.png ./*.tmp.webp
ls -l

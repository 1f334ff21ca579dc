#!/usr/bin/env bash
# Runs bench/display_bench.cpp on the 6000 x 4000 q90 photo of decode_bench.sh
# (made here the same way when missing) and on a mixed folder: the samples
# plus larger pictures of each kind that ImageMagick can write.
#   bash bench/display_bench.sh [BUILD] [--reps N] [--clicks N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --reps|--clicks) args+=("$1" "$2"); shift 2 ;;
    *) build=$(cd "$1" && pwd); shift ;;
  esac
done
exe=$build/bench/display_bench.exe
[ -f "$exe" ] && [ -f "$build/out/ifnorva.spi" ] || { echo "build first: $exe and out/ifnorva.spi are needed" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" "${args[@]}"
fi

photo_dir=$build/bench/display-photo pic=$build/bench/photo-6000x4000-q90.jpg
if [ ! -f "$pic" ]; then
  echo "making $pic"
  convert -size 6000x4000 -define gradient:angle=35 gradient:'#2a4d7a-#e8c99a' \
    -attenuate 0.35 +noise Gaussian -quality 90 -sampling-factor 2x2 -interlace none \
    "$build/bench/photo.tmp.jpg"
  mv "$build/bench/photo.tmp.jpg" "$pic"
fi
# A folder of its own, so that the window lists the photo alone.
mkdir -p "$photo_dir"
ln -f "$pic" "$photo_dir/photo.jpg" 2>/dev/null || cp "$pic" "$photo_dir/photo.jpg"

mixed=$build/bench/display-mixed
if [ ! -d "$mixed" ]; then
  mkdir -p "$mixed.tmp"
  cp -r "$root/samples/." "$mixed.tmp/"
  convert -size 1600x1200 plasma:fractal -seed 7 "$mixed.tmp/plasma.png"
  convert "$mixed.tmp/plasma.png" -quality 85 "$mixed.tmp/plasma.jpg"
  convert "$mixed.tmp/plasma.png" -colors 200 "$mixed.tmp/plasma.gif"
  convert "$mixed.tmp/plasma.png" -type TrueColor "BMP3:$mixed.tmp/plasma.bmp"
  mv "$mixed.tmp" "$mixed"
fi

wine_run=("$root/scripts/wine-run" --prefix "$build/wineprefix")
"${wine_run[@]}" --init
win() { "${wine_run[@]}" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
"${wine_run[@]}" "$exe" "$(win "$photo_dir/photo.jpg")" "$(win "$mixed")" "${args[@]}" | tr -d '\r'

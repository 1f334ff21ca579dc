#!/usr/bin/env bash
# Runs bench/browse_bench.cpp on a folder of ten different 6000 x 4000 q90
# photos, made here with ImageMagick when missing.
#   bash bench/browse_bench.sh [BUILD] [--steps N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --steps) args+=("$1" "$2"); shift 2 ;;
    *) build=$(cd "$1" && pwd); shift ;;
  esac
done
exe=$build/bench/browse_bench.exe
[ -f "$exe" ] && [ -f "$build/out/ifnorva.spi" ] || { echo "build first: $exe and out/ifnorva.spi are needed" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" "${args[@]}"
fi

photos=$build/bench/browse-photos
if [ ! -d "$photos" ]; then
  mkdir -p "$photos.tmp"
  colours=('#2a4d7a-#e8c99a' '#7a2a4d-#9ae8c9' '#4d7a2a-#c99ae8' '#203040-#f0e0d0' '#604020-#a0c0e0')
  for i in $(seq 0 9); do
    echo "making photo $i"
    convert -size 6000x4000 -define gradient:angle=$((i * 36)) gradient:"${colours[$((i % 5))]}" \
      -seed $((i + 1)) -attenuate 0.35 +noise Gaussian -quality 90 -sampling-factor 2x2 -interlace none \
      "$photos.tmp/photo$i.jpg"
  done
  mv "$photos.tmp" "$photos"
fi

wine_run=("$root/scripts/wine-run" --prefix "$build/wineprefix")
"${wine_run[@]}" --init
win() { "${wine_run[@]}" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
"${wine_run[@]}" "$exe" "$(win "$photos")" "${args[@]}" | tr -d '\r'

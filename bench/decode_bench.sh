#!/usr/bin/env bash
# The bundled plug-in's bare JPEG decode against Debian's native djpeg, in the
# same run, on the same 6000 x 4000 q90 baseline JPEG (a photo-like gradient
# with noise, made on the first run with ImageMagick and kept):
#   bash bench/decode_bench.sh [BUILD] [--rounds N]
# BUILD defaults to build/. Each round times `djpeg -bmp` (bottom-up BGR, what
# GetPicture hands out too) and `djpeg` (PPM) three times each and then the
# plug-in's GetPicture three times in one Wine process; the medians are
# compared. Then the hostile files that decode_bench writes itself (flat grey
# 16384 x 8192: a plain progressive one, the same with its last scan repeated
# 480 times, a sequential one cut after 4 KB) are timed three times each
# against the plain one, with the result codes (0 shown, 3 refused). Last, a
# 12-megapixel photo with a Display P3 profile (converted to sRGB) against the
# same photo without it, each timed once per call in turn.
# Needs a display for Wine when none is set: runs under xvfb-run then.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build rounds=5
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    *) build=$(cd "$1" && pwd); shift ;;
  esac
done
exe=$build/bench/decode_bench.exe spi=$build/out/ifnorva.spi
[ -f "$exe" ] && [ -f "$spi" ] || { echo "build first: $exe and $spi are needed" >&2; exit 1; }
command -v djpeg >/dev/null || { echo "djpeg is missing (libjpeg-turbo-progs; scripts/setup.sh installs it)" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" --rounds "$rounds"
fi

pic=$build/bench/photo-6000x4000-q90.jpg
if [ ! -f "$pic" ]; then
  echo "making $pic"
  convert -size 6000x4000 -define gradient:angle=35 gradient:'#2a4d7a-#e8c99a' \
    -seed 1 -attenuate 0.35 +noise Gaussian -quality 90 -sampling-factor 2x2 -interlace none \
    "$build/bench/photo.tmp.jpg"
  mv "$build/bench/photo.tmp.jpg" "$pic"
fi

. "$root/bench/common.sh"
"${wine_run[@]}" --init
winpic=$(winpath "$pic")
winspi=$(winpath "$spi")

bmp=() ppm=() spi_ms=()
for ((r = 0; r < rounds; ++r)); do
  for _ in 1 2 3; do
    t0=$(now); djpeg -bmp -outfile /dev/null "$pic"; t1=$(now); bmp+=("$(ms "$t0" "$t1")")
    t0=$(now); djpeg -outfile /dev/null "$pic"; t1=$(now); ppm+=("$(ms "$t0" "$t1")")
  done
  out=$("${wine_run[@]}" "$exe" "$winspi" "$winpic" --reps 3 | tr -d '\r')
  [ "$r" -eq 0 ] && echo "$out" | grep '^picture' | sed 's/^/plug-in output: /'
  while read -r _ v; do spi_ms+=("$v"); done < <(echo "$out" | grep '^getpicture_ms')
done

m_bmp=$(printf '%s\n' "${bmp[@]}" | median)
m_ppm=$(printf '%s\n' "${ppm[@]}" | median)
m_spi=$(printf '%s\n' "${spi_ms[@]}" | median)
echo "file: $(basename "$pic"), $(stat -c %s "$pic") bytes; medians of ${#spi_ms[@]} calls / ${#bmp[@]} runs"
printf 'djpeg -bmp (native)        %7.1f ms\n' "$m_bmp"
printf 'djpeg to PPM (native)      %7.1f ms\n' "$m_ppm"
printf 'GetPicture (Wine, in-process) %4.1f ms\n' "$m_spi"
printf 'GetPicture / djpeg -bmp    %7.2fx   (target: at most 1.00x)\n' "$(ratio "$m_spi" "$m_bmp")"
printf 'GetPicture / djpeg PPM     %7.2fx\n' "$(ratio "$m_spi" "$m_ppm")"

out=$("${wine_run[@]}" "$exe" "$winspi" --hostile "$(winpath "$build/bench")" \
  --reps 3 | tr -d '\r')
of() { echo "$out" | awk -v k="$1_ms" '$1 == k {print $2}' | median; }
result() { echo "$out" | awk -v k="$1" '$1 == "result" && $2 == k {print $3}'; }
size() { echo "$out" | awk -v k="$1" '$1 == "file" && $2 == k {print $3}'; }
m_flat=$(of flat) m_rep=$(of repeated) m_cut=$(of cut)
echo "hostile JPEGs, 16384 x 8192 grey; medians of 3 calls"
printf 'flat progressive (%s bytes)     %8.1f ms  result %s\n' "$(size flat)" "$m_flat" "$(result flat)"
printf 'last scan 480x more (%s bytes) %8.1f ms  result %s  %6.2fx flat\n' "$(size repeated)" "$m_rep" \
  "$(result repeated)" "$(ratio "$m_rep" "$m_flat")"
printf 'sequential cut (%s bytes)        %8.1f ms  result %s  %6.2fx flat\n' "$(size cut)" "$m_cut" \
  "$(result cut)" "$(ratio "$m_cut" "$m_flat")"

out=$("${wine_run[@]}" "$exe" "$winspi" --colour "$(winpath "$build/bench")" \
  --reps $((rounds * 3)) | tr -d '\r')
m_plain=$(of plain) m_p3=$(of p3)
echo "$out" | grep '^photo' | sed 's/^/colour: /'
printf 'without a profile          %7.1f ms\n' "$m_plain"
printf 'Display P3 to sRGB         %7.1f ms\n' "$m_p3"
printf 'P3 / without               %7.2fx   (target: at most 1.15x)\n' "$(ratio "$m_p3" "$m_plain")"

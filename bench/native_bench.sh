#!/usr/bin/env bash
# The bundled plug-in's bare GetPicture against Debian's native command-line
# decoder of the same file, in the same run, one format after another:
#   bash bench/native_bench.sh [BUILD] [--rounds N] [FORMAT...]
# FORMAT is one of the entries below (all of them by default). Each format's
# file is a 12-megapixel (4000 x 3000) photo-like picture (a gradient with
# noise, the same for every format), made on the first run with the format's
# native encoder and kept in BUILD/bench. Each round times the native decoder
# writing its raw output (not PNG: writing one costs those tools seconds)
# three times and then the plug-in's GetPicture three times in one Wine
# process (bench/decode_bench.exe); the medians are compared. Wine's own cost
# is on the plug-in's side. Of one more call, not timed, the plug-in's threads
# that took 10 ms of processor time or more are counted (the caller's too). Needs a display for Wine when none is set: runs
# under xvfb-run then.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build rounds=3 formats=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) if [ -d "$1" ]; then build=$(cd "$1" && pwd); else formats+=("$1"); fi; shift ;;
  esac
done
exe=$build/bench/decode_bench.exe spi=$build/out/ifnorva.spi
[ -f "$exe" ] && [ -f "$spi" ] || { echo "build first: $exe and $spi are needed" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$build" --rounds "$rounds" "${formats[@]}"
fi
. "$root/bench/common.sh"
"${wine_run[@]}" --init

threads=$(nproc 2>/dev/null || echo 2)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The picture every format is made from, as a binary PPM.
source_ppm=$build/bench/photo-4000x3000.ppm
if [ ! -f "$source_ppm" ]; then
  echo "making $source_ppm"
  convert -size 4000x3000 -define gradient:angle=35 gradient:'#2a4d7a-#e8c99a' \
    -seed 1 -attenuate 0.35 +noise Gaussian -depth 8 "$scratch/photo.ppm"
  mv "$scratch/photo.ppm" "$source_ppm"
fi

# Each format: ext_F (the file's extension), tool_F (the package of its tools),
# make_F SOURCE OUT (encodes the photo), native_F IN (decodes it to raw output
# in $scratch) and about_F (what native_F writes).

# TIFF: RGB, LZW with the horizontal predictor, in strips, as scanners and
# editors save photos; tiff2rgba writes the RGBA raster it reads, uncompressed.
ext_tiff=tif tool_tiff=libtiff-tools about_tiff="tiff2rgba -c none (RGBA raster)"
make_tiff() { convert "$1" -compress none "$scratch/plain.tif" && tiffcp -c lzw:2 "$scratch/plain.tif" "$2"; }
native_tiff() { tiff2rgba -c none "$1" "$scratch/out.tif"; }

# AVIF: 8-bit 4:2:0 at avifenc's speed 8, as cameras and web pictures are;
# avifdec with the same threads writes the decoded YUV as .y4m (no RGB).
# avifenc reads no PPM: the photo goes to it as PNG.
ext_avif=avif tool_avif=libavif-bin about_avif="avifdec -j $threads to .y4m (YUV)"
make_avif() {
  convert "$1" "$scratch/photo.png" && avifenc -s 8 -j "$threads" -y 420 -d 8 --min 20 --max 30 "$scratch/photo.png" "$2" >/dev/null
}
native_avif() { avifdec -j "$threads" "$1" "$scratch/out.y4m" >/dev/null; }


# JPEG XL: lossy (VarDCT, distance 1, effort 7), as cameras and editors save
# photos; djxl writes PPM with as many threads as the plug-in takes (the
# machine's, at most 8).
ext_jxl=jxl tool_jxl=libjxl-tools about_jxl="djxl to PPM, $((threads < 8 ? threads : 8)) threads"
make_jxl() { cjxl "$1" "$2" -d 1 -e 7 --quiet; }
native_jxl() { djxl "$1" "$scratch/out.ppm" --num_threads=$((threads < 8 ? threads : 8)) --quiet; }

# HEIF: heif-enc's HEVC at quality 75 (x265 in Debian's libheif; the source as
# PNG, which it reads); heif-convert writes Y4M (raw YCbCr planes) without
# converting to RGB, which the plug-in must do: that conversion is on its side.
ext_heif=heic tool_heif=libheif-examples about_heif="heif-convert to .y4m (raw YCbCr)"
make_heif() { convert "$1" "PNG24:$scratch/photo.png" && heif-enc -q 75 -o "$2" "$scratch/photo.png" >/dev/null; }
native_heif() { heif-convert --quiet "$1" "$scratch/out.y4m" >/dev/null; }

# HEIF as phones save photos: a grid of 512 x 512 tiles, each a picture of
# its own (8 x 6 of them, the last column and row cut), put together by the
# tests' box tool.
ext_heifgrid=grid.heic tool_heifgrid=libheif-examples about_heifgrid="heif-convert to .y4m (raw YCbCr)"
make_heifgrid() {
  convert "$1" -background black -extent 4096x3072 -crop 512x512 +repage "PNG24:$scratch/tile-%02d.png" &&
    printf '%s\n' "$scratch"/tile-*.png | xargs -P "$threads" -I{} heif-enc -q 75 -o {}.heic {} >/dev/null &&
    /usr/bin/python3 "$root/tests/plugins/heif/heifbox.py" grid "$2" 8 6 4000 3000 "$scratch"/tile-*.png.heic
}
native_heifgrid() { native_heif "$@"; }

[ ${#formats[@]} -gt 0 ] || formats=(tiff avif heif heifgrid jxl)
for f in "${formats[@]}"; do
  declare -F "make_$f" >/dev/null || { echo "no entry for format $f" >&2; exit 2; }
  ext=ext_$f tool=tool_$f about=about_$f
  pic=$build/bench/photo-4000x3000.${!ext}
  if [ ! -f "$pic" ]; then
    echo "making $pic"
    "make_$f" "$source_ppm" "$scratch/made.${!ext}" || { echo "$f: cannot make the picture (${!tool})" >&2; exit 1; }
    mv "$scratch/made.${!ext}" "$pic"
  fi
  winpic=$(winpath "$pic") winspi=$(winpath "$spi")
  native=() spi_ms=()
  for ((r = 0; r < rounds; ++r)); do
    for _ in 1 2 3; do
      t0=$(now); "native_$f" "$pic" >/dev/null; t1=$(now); native+=("$(ms "$t0" "$t1")")
    done
    out=$("${wine_run[@]}" "$exe" "$winspi" "$winpic" --reps 3 | tr -d '\r')
    [ "$r" -eq 0 ] && echo "$out" | grep '^picture' | sed "s/^/$f: plug-in output: /"
    [ "$r" -eq 0 ] && echo "$out" | grep '^threads' | sed "s/^threads /$f: threads that worked (10 ms or more) in a call: /"
    while read -r _ v; do spi_ms+=("$v"); done < <(echo "$out" | grep '^getpicture_ms')
  done
  [ ${#spi_ms[@]} -gt 0 ] || { echo "$f: GetPicture failed: $out" >&2; exit 1; }
  m_native=$(printf '%s\n' "${native[@]}" | median)
  m_spi=$(printf '%s\n' "${spi_ms[@]}" | median)
  echo "$f: $(basename "$pic"), $(stat -c %s "$pic") bytes; medians of ${#spi_ms[@]} calls / ${#native[@]} runs"
  printf '%s: %-34s %8.1f ms\n' "$f" "${!about}" "$m_native"
  printf '%s: %-34s %8.1f ms\n' "$f" "GetPicture (Wine, in-process)" "$m_spi"
  # HEIF and JPEG XL are held to their native decoders' time; the others to 1.3 times it.
  case $f in heif | heifgrid | jxl) target=1.00 ;; *) target=1.30 ;; esac
  printf '%s: %-34s %8.2fx   (target: at most %sx)\n' "$f" "GetPicture / native" "$(ratio "$m_spi" "$m_native")" "$target"
done

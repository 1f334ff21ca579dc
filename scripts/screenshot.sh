#!/usr/bin/env bash
# Takes the README's screenshot: norvadel on a small example tree, in a Wine
# virtual desktop (it draws the window frame) on a private X server.
#   screenshot.sh OUT.png [DIRECTORY]   (default: a small tree made here)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
work=/tmp/norvadel-example  # a short, stable path: it shows in the caption
prefix=build/wineprefix-screenshot  # its own prefix: ending it here must not disturb running tests
rm -rf "$work"
trap 'WINEPREFIX=$PWD/$prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
dir=${2:-}
if [ -z "$dir" ]; then
  dir=$work/pics
  mkdir -p "$dir"/{art,zoo/deep,写真}
  touch "$dir"/{b.jpg,A.png,notes.txt,zoom.jpg} "$dir"/art/e.BMP "$dir"/zoo/c.gif "$dir"/zoo/deep/d.jpg \
        "$dir"/写真/表紙.jpg "$dir"/写真/ソファ.png
fi
mkdir -p "$work/app" && cp build/out/norvadel.exe build/out/*.spi "$work/app/" 2>/dev/null || cp build/out/norvadel.exe "$work/app/"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  scripts/wine-run --prefix "$3" --init
  scripts/wine-run --prefix "$3" explorer /desktop=norvadel,800x560 \
      "Z:${0//\//\\}\\app\\norvadel.exe" "Z:${1//\//\\}" >/dev/null 2>&1 &
  sleep 6
  import -window root -crop 545x402+151+97 "$2"
' "$work" "$dir" "$out" "$prefix"
echo "screenshot: $out"

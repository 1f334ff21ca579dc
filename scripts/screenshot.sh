#!/usr/bin/env bash
# Takes the README's screenshot: norvadel on a small example tree, in a Wine
# virtual desktop (it draws the window frame) on a private X server.
#   screenshot.sh OUT.png [DIRECTORY [LINE]]   (default: the samples folder, its 4th line shown)
# NORVADEL_DPI=144 takes it on a display of that DPI (a prefix of its own),
# where the window and the desktop are that much larger.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
work=/tmp/norvadel-example  # a short, stable path: it shows in the caption
prefix=build/wineprefix-screenshot  # its own prefix: ending it here must not disturb running tests
dpi=${NORVADEL_DPI:-96}
[ "$dpi" = 96 ] || prefix=$prefix-dpi$dpi
# s N: N pixels at 96 DPI on this display (halves rounded up, as the program scales).
s() { echo $(( ($1 * dpi + 48) / 96 )); }
rm -rf "$work"
trap 'WINEPREFIX=$PWD/$prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work"
dir=$work/pics
cp -r "${2:-samples}" "$dir"
line=${3:-4}
mkdir -p "$work/app" && cp build/out/norvadel.exe build/out/*.spi build/out/*.dll "$work/app/" 2>/dev/null || cp build/out/norvadel.exe "$work/app/"
xvfb-run -a -s "-screen 0 $(s 1024)x$(s 768)x24" bash -c '
  prefix=$3
  scripts/wine-run --prefix "$prefix" --dpi "$5" --init
  scripts/wine-run --prefix "$prefix" explorer /desktop=norvadel,$6 \
      "Z:${0//\//\\}\\app\\norvadel.exe" "Z:${1//\//\\}" >/dev/null 2>&1 &
  sleep 6
  # A click on the list line: the window stands at 157,103 of the desktop.
  xdotool mousemove $7 $8 click 1
  sleep 2
  import -window root -crop $9 "$2"
' "$work" "$dir" "$out" "$prefix" "$line" "$dpi" "$(s 800)x$(s 560)" "$(s 175)" "$(s $((153 + 13 * (line - 1))))" \
  "$(s 545)x$(s 402)+$(s 151)+$(s 97)"
echo "screenshot: $out"

#!/usr/bin/env bash
# Sets up, builds and runs every test headless, under Wine with code page 932.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
prefix=build/wineprefix
dpi_prefix=build/wineprefix-dpi144
# The Wine prefixes (the shared one and the 144-DPI one of its test) are made
# while the build runs: they need neither the build nor a display.
mkdir -p build
(
  export DISPLAY=
  scripts/wine-run --prefix "$prefix" --headless --make
  scripts/wine-run --prefix "$dpi_prefix" --dpi 144 --headless --make
) >build/prefixes.log 2>&1 &
prefixes=$!
bash scripts/build.sh
bash scripts/check-format.sh
wait $prefixes || { cat build/prefixes.log >&2; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -lt 4 ] && jobs=4  # the tests mostly wait on Wine, not on the processor
# One X server for the whole run; the Wine prefix is made once and kept in build/.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -e
  scripts/wine-run --prefix '"$prefix"' --init --headless
  status=0
  ctest --test-dir build --output-on-failure -j '"$jobs"' || status=$?
  WINEPREFIX=$(pwd)/'"$prefix"' wineserver -k || true
  scripts/wine-run --prefix '"$dpi_prefix"' --end  # in case its cleanup did not run
  exit $status
'

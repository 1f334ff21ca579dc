#!/usr/bin/env bash
# Sets up, builds and runs every test headless, under Wine with code page 932.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/check-format.sh
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -lt 4 ] && jobs=4  # the tests mostly wait on Wine, not on the processor
prefix=build/wineprefix
# One X server for the whole run; the Wine prefix is made once and kept in build/.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -e
  scripts/wine-run --prefix '"$prefix"' --init --headless
  status=0
  ctest --test-dir build --output-on-failure -j '"$jobs"' || status=$?
  WINEPREFIX=$(pwd)/'"$prefix"' wineserver -k || true
  scripts/wine-run --prefix build/wineprefix-dpi144 --end  # in case its cleanup did not run
  exit $status
'

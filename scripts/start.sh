#!/usr/bin/env bash
# Sets up, builds and starts norvadel under Wine. An optional directory argument
# (a Linux path, or a Windows one such as Z:\home\me\pics) is opened at start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target norvadel ifnorva  # the program and the plug-in it ships with
args=()
if [ $# -ge 1 ]; then
  if [ -e "$1" ]; then
    # Wine shows the Linux root as drive Z:.
    abs=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    args=("Z:${abs//\//\\}")
  else
    args=("$1")
  fi
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "norvadel: no DISPLAY; starting on a virtual screen (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" scripts/wine-run --prefix build/wineprefix-desktop build/out/norvadel.exe "${args[@]}"
fi
exec scripts/wine-run --prefix build/wineprefix-desktop build/out/norvadel.exe "${args[@]}"

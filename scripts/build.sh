#!/usr/bin/env bash
# Configures and builds norvadel for 32-bit Windows into build/ (build/out holds
# the program). Arguments go to the build step, e.g. --target norvadel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
bash scripts/codecs.sh build/codecs
cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DNORVADEL_CODECS="$(pwd)/build/codecs/prefix" >/dev/null
cmake --build build -j "$jobs" "$@"

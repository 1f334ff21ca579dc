#!/usr/bin/env bash
# Configures and builds norvadel for 32-bit Windows into build/ (build/out holds
# the program). Arguments go to the build step, e.g. --target norvadel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${NORVADEL_JOBS:-$(nproc 2>/dev/null || echo 2)}  # NORVADEL_JOBS: fewer on a shared machine
# The codec libraries: built once per machine, in a cache outside the work tree.
bash scripts/codecs.sh
codecs=$(bash scripts/codecs.sh --prefix)
# The configure step's output is kept in build/configure.log and shown when it fails.
mkdir -p build
if ! cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DNORVADEL_CODECS="$codecs" >build/configure.log 2>&1; then
  cat build/configure.log >&2
  echo "build: configuring failed (build/configure.log)" >&2
  exit 1
fi
cmake --build build -j "$jobs" "$@"

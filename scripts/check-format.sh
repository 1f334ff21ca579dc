#!/usr/bin/env bash
# Checks that every C and C++ file of the tree is in the style of .clang-format;
# prints the offending places and fails when one is not. The files are checked
# in batches on every processor.
set -euo pipefail
cd "$(dirname "$0")/.."
find src lib plugins tests bench -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 -n 16 -P "$(nproc 2>/dev/null || echo 2)" clang-format --style=file --dry-run -Werror

#!/usr/bin/env bash
# Checks that every C and C++ file of the tree is in the style of .clang-format;
# prints the offending places and fails when one is not.
set -euo pipefail
cd "$(dirname "$0")/.."
find src lib plugins tests bench -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --style=file --dry-run -Werror

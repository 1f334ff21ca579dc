#!/usr/bin/env bash
# Checks that a program's export table names exactly the given functions.
#   exports.sh OBJDUMP PROGRAM NAME...
set -euo pipefail
objdump=$1 program=$2
shift 2
actual=$("$objdump" -p "$program" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^[[:space:]]+\[/ {print $NF}')
expected=$(printf '%s\n' "$@")
if [ "$actual" != "$expected" ]; then
  printf 'exported:\n%s\nexpected:\n%s\n' "$actual" "$expected" >&2
  exit 1
fi
echo "exports: $(echo $actual)"

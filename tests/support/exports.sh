#!/usr/bin/env bash
# Checks the export table of every program and library that ships: each names
# exactly the functions given for it, and nothing ships that is not named here.
#   exports.sh OBJDUMP FOLDER "FILE: NAME..."...
set -euo pipefail
objdump=$1 folder=$2
shift 2
declare -A expected
for given in "$@"; do
  read -r -a names <<<"${given#*:}"
  expected[${given%%:*}]=$(printf '%s\n' "${names[@]}" | sed '/^$/d' | sort)
done

status=0
shopt -s nullglob
for binary in "$folder"/*.exe "$folder"/*.dll "$folder"/*.spi; do
  name=$(basename "$binary")
  if [ -z "${expected[$name]+set}" ]; then
    echo "$name ships, but its exports are not named" >&2
    status=1
    continue
  fi
  actual=$("$objdump" -p "$binary" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    awk '/^[[:space:]]+\[/ {print $NF}' | sort)
  if [ "$actual" != "${expected[$name]}" ]; then
    printf '%s exports:\n%s\nexpected:\n%s\n' "$name" "$actual" "${expected[$name]}" >&2
    status=1
  else
    echo "$name exports: $(echo $actual)"
  fi
done
for name in "${!expected[@]}"; do
  [ -f "$folder/$name" ] || { echo "$name is not in $folder" >&2; status=1; }
done
exit $status

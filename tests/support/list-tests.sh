#!/usr/bin/env bash
# Lists the GoogleTest cases of test programs, all programs at once:
#   list-tests.sh RUN... -- LISTING PROGRAM [LISTING PROGRAM]...
# RUN... starts a program (scripts/wine-run and its prefix). Each LISTING gets
# the program's --gtest_list_tests output, only when the program succeeded;
# LISTING.err keeps what it said otherwise.
set -u
run=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  run+=("$1")
  shift
done
shift
while [ $# -ge 2 ]; do
  listing=$1 program=$2
  shift 2
  mkdir -p "$(dirname "$listing")"
  rm -f "$listing"
  (
    # Once more when Wine itself died of a segmentation fault (see scripts/wine-run).
    for _ in 1 2; do
      status=0
      timeout 60 "${run[@]}" "$program" --gtest_list_tests >"$listing.part" 2>"$listing.err" </dev/null || status=$?
      [ $status -eq 139 ] || break
    done
    if [ $status -eq 0 ]; then
      mv "$listing.part" "$listing"
    else
      echo "$program --gtest_list_tests failed (exit status $status)" >>"$listing.err"
      cat "$listing.part" >>"$listing.err"
      rm -f "$listing.part"
    fi
  ) &
done
wait
exit 0

#!/usr/bin/env bash
# Test fixtures that Windows programs cannot make for themselves under Wine:
# directory links (Wine's CreateSymbolicLink makes nothing), a folder that even
# root cannot write to, and a drive letter of our own (R:).
#   fixtures.sh setup|cleanup FIXTURE_DIR PROGRAM_DIR WINE_PREFIX
set -u
cmd=$1 fix=$2 out=$3 prefix=$4
ro=$fix/readonly
if [ "$cmd" = cleanup ]; then
  chattr -i "$ro" 2>/dev/null
  exit 0
fi

chattr -i "$ro" 2>/dev/null
rm -rf "$fix"
mkdir -p "$fix"

# A tree whose links lead back up (a loop) and one that leads sideways (no loop).
loop=$fix/loop
mkdir -p "$loop/a/b" "$loop/other"
touch "$loop/a/x.jpg" "$loop/a/b/c.jpg" "$loop/other/y.jpg"
ln -s .. "$loop/a/up"
ln -s ../.. "$loop/a/b/back"
ln -s ../other "$loop/a/side"

# The program in a folder where nothing can be created or replaced.
mkdir -p "$ro"
cp "$out/norvadel.exe" "$ro/"
printf 'DefaultDir=c:\\\r\nFileMask=jpg\r\nHeight=390\r\nLeft=157\r\nStretch=1\r\nTop=103\r\nWidth=533\r\n' >"$ro/norvadel.ini"
if ! chattr +i "$ro" 2>/dev/null; then
  chattr -i "$ro" 2>/dev/null
  touch "$fix/readonly-unavailable"
fi
# A drive whose root holds a small tree.
mkdir -p "$fix/drive/sub" "$prefix/dosdevices"
touch "$fix/drive/x.jpg" "$fix/drive/sub/y.jpg"
ln -sfn "$fix/drive" "$prefix/dosdevices/r:"
exit 0

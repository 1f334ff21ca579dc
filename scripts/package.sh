#!/usr/bin/env bash
# Builds norvadel and writes the package a Windows user downloads:
# dist/norvadel-VERSION-win32.zip, with the program, its plug-in and the DLLs
# beside it, the licences and the user guides, unzipped anywhere and run.
# The same sources give the same bytes: the binaries carry no link time, and
# the archive's entries come in a fixed order with the time of the last commit.
#   package.sh [--check]   --check: afterwards unzip it into an empty folder of
#                          a fresh Wine prefix and click through the samples there
set -euo pipefail
cd "$(dirname "$0")/.."
check=
[ "${1:-}" = --check ] && check=1
version=$(sed -n 's/^project(norvadel VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt's project()" >&2; exit 1; }
targets=(norvadel ifnorva licences)
[ -n "$check" ] && targets+=(process_tests)
bash scripts/build.sh --target "${targets[@]}"

name=norvadel-$version-win32
stage=build/package/$name
rm -rf "$stage" && mkdir -p "$stage" dist
cp build/out/norvadel.exe build/out/ifnorva.spi build/out/*.dll build/out/LICENSE build/out/THIRD-PARTY-NOTICES.txt "$stage/"
# The guides: the version filled in, Windows line ends, UTF-8 with its byte
# order mark so that every Notepad reads the Japanese one right.
for guide in README.txt README-ja.txt; do
  { printf '\xef\xbb\xbf'; sed -e "s/@VERSION@/$version/" -e 's/\r*$/\r/' "docs/package/$guide"; } >"$stage/$guide"
done
sed -i 's/\r*$/\r/' "$stage/LICENSE"

# The time of every entry: the last commit's, whatever the files' own are.
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
zip=dist/$name.zip
/usr/bin/python3 - "$stage" "$zip" "$stamp" <<'PY'
import os, sys, time, zipfile
stage, out, stamp = sys.argv[1], sys.argv[2], int(sys.argv[3])
when = time.gmtime(max(stamp, 315532800))[:6]  # zip times start in 1980
tmp = out + ".tmp"
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for name in sorted(os.listdir(stage)):
        info = zipfile.ZipInfo(name, when)
        info.create_system = 0  # MS-DOS: no Unix owner or mode bits
        info.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(stage, name), "rb") as f:
            z.writestr(info, f.read())
os.replace(tmp, out)
PY
echo "package: $zip ($(stat -c %s "$zip") bytes, sha256 $(sha256sum "$zip" | cut -c1-16))"

[ -n "$check" ] || exit 0
# Unzipped into an empty folder of a fresh prefix, with nothing else beside it:
# the process test of the unzipped program runs it on a copy of the samples.
work=$(mktemp -d /tmp/norvadel-package.XXXXXX)
prefix=$work/prefix
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/app" && unzip -q "$zip" -d "$work/app"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  scripts/wine-run --prefix "$1" --init --headless
  NORVADEL_UNZIPPED="Z:${2//\//\\}" NORVADEL_BUILD="$(pwd)/build" \
    scripts/wine-run --prefix "$1" build/tests/process_tests/process_tests.exe --gtest_filter="Unzipped.*"
' _ "$prefix" "$work/app"
echo "package: $zip runs from an empty folder"

#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES.txt: for every library linked into what ships,
# its name, version, the binary it is in, and its licence and copyright texts,
# taken from the library's own source package as scripts/codecs.sh unpacked it
# (so the notices name exactly what was built and linked).
#   notices.sh CODECS_PREFIX OUT
set -euo pipefail
prefix=$1 out=$2
work=$(dirname "$prefix")/work
[ -d "$work" ] || { echo "notices: no unpacked sources in $work (run scripts/codecs.sh)" >&2; exit 1; }
tmp=$out.tmp
rule=$(printf '=%.0s' {1..78})

# section NAME DIR WHERE FILE...: the library in DIR (an unpacked source package), its version
# from the package's changelog, and each FILE of it whole.
section() {
  local name=$1 dir=$work/$2 where=$3 version f
  shift 3
  version=$(dpkg-parsechangelog -l "$dir/debian/changelog" -S Version)
  # The upstream version: without Debian's epoch, revision and repacking mark
  # (1.3.dfsg+really1.3.1 is 1.3.1 put back in place of a 1.3 repacked).
  upstream=${version#*:}
  upstream=${upstream%-*}
  upstream=${upstream##*really}
  printf '\n%s\n%s %s\n%s\n' "$rule" "$name" "${upstream%.dfsg}" "$rule"
  printf 'In %s. Built from the Debian source package %s %s.\n' "$where" "$(dpkg-parsechangelog -l "$dir/debian/changelog" -S Source)" "$version"
  for f in "$@"; do
    [ -f "$dir/$f" ] || { echo "notices: $name: $f is missing" >&2; exit 1; }
    printf '\n---- %s ----\n\n' "$f"
    cat "$dir/$f"
  done
}

spi="ifnorva.spi (linked statically)"
{
  echo "Third-party software in norvadel"
  echo
  echo "norvadel.exe and ifnorva.spi contain the libraries below; libheif.dll and"
  echo "libde265.dll are those libraries themselves. Each library's licence and"
  echo "copyright notices follow, as its source package gives them."
  echo
  echo "This software is based in part on the work of the Independent JPEG Group."

  section "libjpeg-turbo" libjpeg-turbo "$spi" LICENSE.md README.ijg
  # The SIMD extensions are under the zlib licence, stated in their sources.
  printf '\n---- simd/nasm/jsimdext.inc (the zlib licence of the SIMD extensions) ----\n\n'
  sed -n '/^; Copyright/,/^; 3\./p' "$work/libjpeg-turbo/simd/nasm/jsimdext.inc" | sed 's/^; \{0,1\}//'
  section "libpng" libpng1.6 "$spi" LICENSE AUTHORS
  section "zlib" zlib "$spi" LICENSE
  section "giflib" giflib "$spi" COPYING
  section "libwebp" libwebp "$spi" COPYING PATENTS AUTHORS
  section "libtiff" tiff "$spi" LICENSE.md
  section "Little CMS" lcms2 "$spi" LICENSE AUTHORS
  section "dav1d" dav1d "$spi" COPYING
  # Its LICENSE has the texts of what it builds on; the pieces of libyuv
  # compiled into it (its scaling) are named in Debian's copyright file.
  section "libavif" libavif "$spi" LICENSE debian/copyright
  section "libjxl" jpeg-xl "$spi" LICENSE PATENTS AUTHORS
  section "Highway" jpeg-xl/third_party/highway "$spi (with libjxl)" LICENSE
  section "Brotli" jpeg-xl/third_party/brotli "$spi (with libjxl)" LICENSE
  # How each DLL's source differs from the package's (scripts/codecs.sh makes the change).
  declare -A changed=(
    [libde265]="with one change beside Debian's patches (on Windows its locks
and condition variables are slim reader/writer locks and condition variables,
not kernel objects)"
    [libheif]="unmodified, but for Debian's patches,"
  )
  for lib in libde265:libde265 libheif:libheif; do
    name=${lib%%:*}
    section "$name" "${lib#*:}" "$name.dll, beside ifnorva.spi (a DLL of its own, under the LGPL)" COPYING
    dir=$work/${lib#*:}
    printf '\n---- Source ----\n\n'
    printf '%s.dll is built %s from the Debian source\n' "$name" "${changed[$name]}"
    printf 'package %s %s (https://deb.debian.org/debian/pool/main/, or\n' \
      "$(dpkg-parsechangelog -l "$dir/debian/changelog" -S Source)" "$(dpkg-parsechangelog -l "$dir/debian/changelog" -S Version)"
    printf '`apt-get source %s/trixie`, Debian 13) by scripts/codecs.sh of norvadel'"'"'s\n' \
      "$(dpkg-parsechangelog -l "$dir/debian/changelog" -S Source)"
    printf 'sources. ifnorva.spi loads it at run time: a build of your own with the\n'
    printf 'same interface may replace it.\n'
  done

  # The threads of the C++ run-time come from mingw-w64's winpthreads, linked
  # into every binary; GCC's own run-time libraries need no notice (their
  # licence's run-time exception).
  printf '\n%s\nmingw-w64 winpthreads %s\n%s\n' "$rule" "$(dpkg-query -W -f '${Version}' mingw-w64-common)" "$rule"
  printf 'In norvadel.exe and ifnorva.spi (linked statically), from Debian'"'"'s mingw-w64 packages.\n\n'
  awk -v RS= -v ORS='\n\n' '/^Files: mingw-w64-libraries\/winpthreads\/(\*|include)/ || /^License: expat\n/' \
    /usr/share/doc/mingw-w64-common/copyright
} | sed 's/\r*$/\r/' >"$tmp.body"  # Windows line ends, for every text viewer there
# The texts are UTF-8 (some name their authors with accents or a ©): the byte
# order mark lets Windows' editors of every age read them so.
{ printf '\xef\xbb\xbf'; cat "$tmp.body"; } >"$tmp"
rm "$tmp.body"
mv "$tmp" "$out"

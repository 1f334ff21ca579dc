#!/usr/bin/env bash
# Builds the picture codec libraries of the bundled plug-in as static libraries
# for 32-bit Windows, from the source packages of Debian 13 (trixie; unpacked
# with dpkg-source, which applies Debian's patches): zlib, libjpeg-turbo (with
# its SIMD), libpng, giflib, libwebp, libtiff, dav1d and libavif over it (AV1,
# for AVIF), libjxl's decoder (with Highway and Brotli's decoder); and Little
# CMS for embedded colour profiles. The machine itself may be Debian 12: only a
# deb-src entry for trixie is needed (scripts/setup.sh adds it).
# libde265 and libheif (LGPL) are built as DLLs instead, in prefix/bin, so that a
# user can replace them: the plug-in loads them at run time.
#
#   bash scripts/codecs.sh [DIR]       # build (once) into DIR, by default the cache below
#   bash scripts/codecs.sh --prefix    # print the folder that CMake takes as NORVADEL_CODECS
#
# The libraries are built once per machine into a cache outside the work tree,
# ${XDG_CACHE_HOME:-~/.cache}/norvadel/codecs (or $NORVADEL_CODEC_CACHE), and
# reused by every later build and checkout: sources are fetched once into its
# src-trixie/ (the suite's name: a checkout that builds another suite's keeps
# its own), and each build lands in a folder of its own named by a key made of this
# script (every recipe and flag in it) and the compilers' versions; in there the
# libraries and headers are in prefix/. A library already built from the same
# source package (its version: the .dsc's name) is left alone. Runs that share
# the cache wait for each other.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cc=i686-w64-mingw32-gcc-posix
ar=i686-w64-mingw32-ar
# The Debian release whose sources are built.
suite=trixie
where=
[ "${1:-}" = --prefix ] && { where=1; shift; }
if [ -n "${1:-}" ]; then
  dir=$1
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  src=$dir/src lock=$dir/.lock
else
  cache=${NORVADEL_CODEC_CACHE:-${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/norvadel/codecs}
  # Without a home to keep it in, the build tree holds it, as before.
  mkdir -p "$cache" 2>/dev/null && [ -w "$cache" ] || cache=$root/build/codecs-cache
  mkdir -p "$cache"
  cache=$(cd "$cache" && pwd)
  key=$( { cat "$0" "$root/cmake/mingw-i686.cmake"; "$cc" --version 2>/dev/null | head -n1; nasm -v 2>/dev/null
          cmake --version 2>/dev/null | head -n1; } | sha256sum | cut -c1-16)
  dir=$cache/$key src=$cache/src-$suite lock=$cache/.lock
fi
prefix=$dir/prefix work=$dir/work
if [ -n "$where" ]; then echo "$prefix"; exit 0; fi
mkdir -p "$src" "$prefix/include" "$prefix/lib" "$work"
# One run at a time per cache: two checkouts building at once would write the same files.
exec 9>"$lock"
flock 9

jobs=$(nproc 2>/dev/null || echo 2)
cflags="-O2 -msse2"
cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release
              -DCMAKE_C_FLAGS="$cflags" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
              -DCMAKE_INSTALL_PREFIX="$prefix" -Wno-dev)

# waitall PID...: waits for each of the jobs, failing when any failed.
waitall() {
  local pid failed=
  for pid; do wait "$pid" || failed=1; done
  [ -z "$failed" ] || exit 1
}

# quietly NAME CMD...: runs CMD with its output in work/NAME.log, shown only when it fails.
quietly() {
  local log=$work/$1.log
  shift
  "$@" >"$log" 2>&1 && return 0
  cat "$log" >&2
  echo "codecs: failed ($log): $*" >&2
  exit 1
}

# fetch PKG: the source package of the release named above, whatever other
# suites apt knows of (and whichever of them has the newest). By its source
# name only: apt otherwise maps a binary package of the same name to its
# source, and a rebuilt binary of the machine's own release (brotli 1.0.9-2+b6
# on a fresh Debian 12) names a source version that the release lacks.
fetch() {
  local pkg=$1
  ls "$src/${pkg}"_*.dsc >/dev/null 2>&1 && return 0
  local log=$src/$pkg.fetch.log
  ( cd "$src" && apt-get source --download-only --only-source -qq "$pkg/$suite" ) >"$log" 2>&1 || {
    cat "$log" >&2
    rm -f "$src/${pkg}"_*
    echo "codecs: cannot fetch the source package $pkg of $suite (is there a deb-src entry for it? run scripts/setup.sh)" >&2
    exit 1
  }
}

# unpack PKG: a fresh tree of the fetched package, patched; prints its path.
unpack() {
  local pkg=$1 dsc
  dsc=$(ls "$src/${pkg}"_*.dsc | head -n1)
  rm -rf "${work:?}/$pkg"
  dpkg-source -q -x "$dsc" "$work/$pkg" >"$work/$pkg.unpack.log" 2>&1 || {
    cat "$work/$pkg.unpack.log" >&2; exit 1; }
  echo "$work/$pkg"
}

# built PKG: true when PKG's stamp names the fetched package (the recipe is in the folder's key).
stamp_of() { basename "$(ls "$src/${1}"_*.dsc | head -n1)"; }
built() { [ -f "$prefix/.built-$1" ] && [ "$(cat "$prefix/.built-$1")" = "$(stamp_of "$1")" ]; }
mark() { stamp_of "$1" >"$prefix/.built-$1"; }

build_zlib() {
  local s b=$work/zlib-build
  s=$(unpack zlib); rm -rf "$b"
  quietly zlib-configure cmake -S "$s" -B "$b" "${cmake_common[@]}"
  quietly zlib-build cmake --build "$b" -j "$jobs" --target zlibstatic
  cp "$b/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$b/zconf.h" "$s/zlib.h" "$prefix/include/"
}

build_jpeg() {
  local s b=$work/jpeg-build
  s=$(unpack libjpeg-turbo); rm -rf "$b"
  quietly jpeg-configure cmake -S "$s" -B "$b" "${cmake_common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DREQUIRE_SIMD=ON -DWITH_TURBOJPEG=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
  quietly jpeg-build cmake --build "$b" -j "$jobs" --target jpeg-static
  cp "$b/libjpeg.a" "$prefix/lib/"
  cp "$b/jconfig.h" "$s/jpeglib.h" "$s/jmorecfg.h" "$s/jerror.h" "$prefix/include/"
}

build_png() {
  local s b=$work/png-build
  s=$(unpack libpng1.6); rm -rf "$b"
  quietly png-configure cmake -S "$s" -B "$b" "${cmake_common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -Dld-version-script=OFF \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
  quietly png-build cmake --build "$b" -j "$jobs" --target png_static
  cp "$b/libpng16.a" "$prefix/lib/libpng.a"
  cp "$s/png.h" "$s/pngconf.h" "$b/pnglibconf.h" "$prefix/include/"
}

build_gif() {
  local s
  s=$(unpack giflib)
  quietly gif-build make -C "$s" -j "$jobs" libgif.a CC="$cc" AR="$ar" OFLAGS="$cflags"
  cp "$s/libgif.a" "$prefix/lib/"
  cp "$s/gif_lib.h" "$prefix/include/"
}

build_webp() {
  local s b=$work/webp-build o
  s=$(unpack libwebp); rm -rf "$b"
  local off=()
  for o in ANIM_UTILS CWEBP DWEBP GIF2WEBP IMG2WEBP VWEBP WEBPINFO LIBWEBPMUX WEBPMUX EXTRAS; do
    off+=(-DWEBP_BUILD_$o=OFF)
  done
  quietly webp-configure cmake -S "$s" -B "$b" "${cmake_common[@]}" -DBUILD_SHARED_LIBS=OFF "${off[@]}"
  # The decoder alone (the encoder is half the work), and the demuxer beside it
  # for the first frame of an animation; its own target would pull the encoder in.
  quietly webp-build cmake --build "$b" -j "$jobs" --target webpdecoder
  "$cc" $cflags -DHAVE_CONFIG_H -I"$b" -I"$s" -c "$s/src/demux/demux.c" -o "$b/demux.o"
  "$ar" rcs "$b/libwebpdemux.a" "$b/demux.o"
  cp "$b/libwebpdecoder.a" "$prefix/lib/libwebp.a"
  cp "$b/libwebpdemux.a" "$prefix/lib/"
  mkdir -p "$prefix/include/webp"
  cp "$s/src/webp/decode.h" "$s/src/webp/demux.h" "$s/src/webp/mux_types.h" \
     "$s/src/webp/types.h" "$prefix/include/webp/"
}

# libtiff: baseline TIFF with LZW, PackBits, fax, and Deflate and JPEG through
# the two libraries above; every other codec, the tools, tests and docs off.
build_tiff() {
  local s b=$work/tiff-build o
  s=$(unpack tiff); rm -rf "$b"
  local off=()
  for o in tiff-tools tiff-tests tiff-docs tiff-contrib zstd lzma webp jbig lerc libdeflate cxx; do
    off+=(-D$o=OFF)
  done
  quietly tiff-configure cmake -S "$s" -B "$b" "${cmake_common[@]}" -DBUILD_SHARED_LIBS=OFF "${off[@]}" \
    -Dzlib=ON -Djpeg=ON -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a"
  quietly tiff-build cmake --build "$b" -j "$jobs" --target tiff
  cp "$b/libtiff/libtiff.a" "$prefix/lib/"
  cp "$s/libtiff/tiff.h" "$s/libtiff/tiffio.h" "$b/libtiff/tiffvers.h" "$b/libtiff/tiffconf.h" "$prefix/include/"
}

# Little CMS: the library's own sources compiled straight into an archive (its
# autotools build would add nothing here: no threads plug-in, no tools).
build_lcms2() {
  local s b=$work/lcms2-build f
  s=$(unpack lcms2); rm -rf "$b"; mkdir -p "$b"
  local pids=()
  for f in "$s"/src/*.c; do
    quietly "lcms2-$(basename "$f" .c)" "$cc" $cflags -I"$s/include" -c "$f" -o "$b/$(basename "$f" .c).o" &
    pids+=($!)
  done
  waitall "${pids[@]}"
  "$ar" rcs "$b/liblcms2.a" "$b"/*.o
  cp "$b/liblcms2.a" "$prefix/lib/"
  cp "$s/include/lcms2.h" "$s/include/lcms2_plugin.h" "$prefix/include/"
}

# dav1d: the AV1 decoder of AVIF, both bit depths (8 and 10/12), its x86
# assembly through nasm; a meson build, told of the cross compiler by a file.
build_dav1d() {
  local s b=$work/dav1d-build x=$work/dav1d-cross.txt
  s=$(unpack dav1d); rm -rf "$b"
  cat >"$x" <<CROSS
[binaries]
c = '$cc'
ar = '$ar'
strip = 'i686-w64-mingw32-strip'
windres = 'i686-w64-mingw32-windres'
nasm = 'nasm'
[built-in options]
c_args = [$(printf "'%s'," $cflags)]
[host_machine]
system = 'windows'
cpu_family = 'x86'
cpu = 'i686'
endian = 'little'
CROSS
  quietly dav1d-configure meson setup "$b" "$s" --cross-file "$x" --prefix "$prefix" --libdir lib \
    --buildtype release -Ddefault_library=static -Dbitdepths=8,16 -Denable_asm=true -Denable_tools=false \
    -Denable_tests=false -Denable_examples=false -Denable_docs=false -Dlogging=false -Dxxhash_muxer=disabled
  quietly dav1d-build ninja -C "$b" -j "$jobs" src/libdav1d.a
  cp "$b/src/libdav1d.a" "$prefix/lib/"
  mkdir -p "$prefix/include/dav1d"
  cp "$s"/include/dav1d/{common,data,dav1d,headers,picture,version}.h "$prefix/include/dav1d/"
}

# precompile LISTS TARGET HEADERS: TARGET, made in the CMake file LISTS,
# compiles HEADERS once for all of its sources instead of in each of them.
precompile() {
  local lists=$1 target=$2 headers=$3
  grep -q "^add_library($target " "$lists" || { echo "codecs: $lists: no target $target" >&2; exit 1; }
  echo "target_precompile_headers($target PRIVATE $headers)" >>"$lists"
}

# libjxl's decoder and its thread runner, with Highway and Brotli's decoder
# compiled in its tree from their own Debian sources (Debian's libjxl source
# leaves third_party/ empty). On 32-bit x86 Highway has no AVX2 target, and
# SSE4 (SSE4.1 and 4.2: Intel's processors since 2008, AMD's since 2011; AES
# and carry-less multiply, which the decoder does not use, left out) is made
# the baseline, so that each vector kernel is compiled once, for SSE4 alone,
# without the portable fallback: the plug-in refuses JPEG XL on a processor
# without SSE4.
# The decoder's colour management is Little CMS from above. Its functions are
# compiled as a static library's (not marked for export), so that the plug-in
# that links them exports only its own.
build_jxl() {
  local s b=$work/jxl-build
  s=$(unpack jpeg-xl); rm -rf "$b"
  rm -rf "$s/third_party/highway" "$s/third_party/brotli"
  mv "$(unpack highway)" "$s/third_party/highway"
  mv "$(unpack brotli)" "$s/third_party/brotli"
  # Debian's build asks for the system's Highway before anything else: here it
  # is the one in third_party/, which the tree builds when it is there.
  grep -qx 'find_package(HWY 1.0.0 REQUIRED)' "$s/CMakeLists.txt" ||
    { echo "codecs: libjxl: no request for the system's Highway to take out" >&2; exit 1; }
  sed -i '/^find_package(HWY 1.0.0 REQUIRED)$/d' "$s/CMakeLists.txt"
  # libjxl takes its image planes from the memory manager and fails when one
  # cannot be had, but much else of a frame (its groups' buffers, the render
  # pipeline's rows) comes from the C++ heap, where a failure stops the process
  # (the library is built without exceptions). A limit on image and frame sizes holds for every
  # decoder made without a memory manager: 50M pixels (rows rounded up to
  # 32), about what a 32-bit process can decode at some 27 bytes a pixel. The
  # pixels are counted in 64 bits, so that a decoder with a memory manager
  # (which reads the plug-in's headers) tells a picture of more than 4G pixels
  # by its size, not as broken.
  local dcc=$s/lib/jxl/decode.cc
  grep -qx '  JxlMemoryManager memory_manager;' "$dcc" && grep -qx '  dec->memory_manager = local_memory_manager;' "$dcc" &&
    grep -qx '  size_t num_pixels = padded_xsize \* ysize;' "$dcc" &&
    grep -qx '  if (num_pixels / padded_xsize != ysize) return false;  // overflow' "$dcc" ||
    { echo "codecs: libjxl: no size check to limit" >&2; exit 1; }
  sed -i -e 's|^  JxlMemoryManager memory_manager;$|&\n  bool size_limited = false;|' \
    -e 's|^  dec->memory_manager = local_memory_manager;$|&\n  dec->size_limited = memory_manager == nullptr;|' \
    -e 's|^  size_t num_pixels = padded_xsize \* ysize;$|  uint64_t num_pixels = uint64_t{padded_xsize} * ysize;|' \
    -e 's|^  if (num_pixels / padded_xsize != ysize) return false;  // overflow$|&\n  if (dec->size_limited \&\& num_pixels > (uint64_t{50} << 20)) return false;|' "$dcc"
  [ "$(grep -c 'size_limited\|uint64_t num_pixels' "$dcc")" = 4 ] || { echo "codecs: libjxl: the size limit is not in" >&2; exit 1; }
  # The standard headers and Highway's plain ones (not highway.h, which each
  # file includes once per target) that most of the decoder's sources include:
  # a quarter of the decoder's build.
  precompile "$s/lib/jxl.cmake" jxl_dec-obj '<algorithm> <array> <atomic> <cmath> <functional> <limits> <memory>
    <numeric> <string> <utility> <vector> <hwy/base.h> <hwy/aligned_allocator.h>'
  local sse4="-O2 -msse4.2 -DHWY_DISABLE_PCLMUL_AES" off=() o
  for o in TOOLS DOXYGEN MANPAGES BENCHMARK EXAMPLES JNI SJPEG OPENEXR SKCMS FUZZERS DEVTOOLS PLUGINS VIEWERS JPEGLI; do
    off+=(-DJPEGXL_ENABLE_$o=OFF)
  done
  quietly jxl-configure cmake -S "$s" -B "$b" "${cmake_common[@]}" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    "${off[@]}" -DJPEGXL_FORCE_SYSTEM_LCMS2=ON -DLCMS2_INCLUDE_DIR="$prefix/include" \
    -DLCMS2_LIBRARY="$prefix/lib/liblcms2.a" -DJXL_HWY_DISABLED_TARGETS_FORCED=ON \
    -DCMAKE_CXX_FLAGS="$sse4 -DHWY_DISABLED_TARGETS=HWY_SSSE3 -DJXL_STATIC_DEFINE -DJXL_THREADS_STATIC_DEFINE" \
    -DHWY_ENABLE_CONTRIB=OFF \
    -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_TESTS=OFF -DBROTLI_DISABLE_TESTS=ON
  quietly jxl-build cmake --build "$b" -j "$jobs" --target jxl_dec jxl_threads
  # The kernels are SSE4's alone: no portable copy beside them.
  local syms
  syms=$(i686-w64-mingw32-nm "$b/lib/libjxl_dec.a" 2>/dev/null)
  grep -q N_SSE4 <<<"$syms" && ! grep -q 'N_SCALAR\|N_EMU128' <<<"$syms" ||
    { echo "codecs: libjxl: its kernels are not SSE4's alone" >&2; exit 1; }
  cp "$b/lib/libjxl_dec.a" "$b/lib/libjxl_threads.a" "$prefix/lib/"
  cp "$b/third_party/highway/libhwy.a" "$prefix/lib/"
  cp "$b/third_party/brotli/libbrotlidec.a" "$prefix/lib/"
  cp "$b/third_party/brotli/libbrotlicommon.a" "$prefix/lib/"
  mkdir -p "$prefix/include/jxl"
  # The build folder has the public headers beside those it makes.
  cp "$b"/lib/include/jxl/*.h "$prefix/include/jxl/"
}

# The HEIF DLLs carry the C++ runtime, libgcc and winpthread inside (-static),
# so that they need nothing but system DLLs and each other; the symbols of those
# archives stay theirs, not exported beside the library's own.
dll_link="-static -s -Wl,--exclude-libs,libpthread.a:libwinpthread.a:libgcc_eh.a:libgcc.a:libstdc++.a"

# public_only NAME DLL HEADER MACRO SOURCE BUILD TARGET: relinks DLL (built
# from SOURCE in BUILD by TARGET, exporting everything of its own, as mingw does without
# dllexport) to export only the functions (and constants) that HEADER
# declares with MACRO, those of them it defines; their list goes to
# prefix/lib/NAME.exports, for the test of what ships.
public_only() {
  local name=$1 dll=$2 header=$3 macro=$4 s=$5 b=$6 target=$7
  { echo EXPORTS
    LC_ALL=C comm -12 <(tr '\n' ' ' <"$header" | grep -o "$macro [^(;#]*[(;]" |
                 sed -E 's/.*[^A-Za-z0-9_]([A-Za-z0-9_]+) *[(;]$/\1/' | LC_ALL=C sort -u) \
             <(i686-w64-mingw32-objdump -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
                 awk '/^[[:space:]]+\[/ {print $NF}' | LC_ALL=C sort -u)
  } >"$b/$name.def"
  quietly "$name-relink-configure" cmake -S "$s" -B "$b" -DCMAKE_SHARED_LINKER_FLAGS="$dll_link $b/$name.def"
  quietly "$name-relink" cmake --build "$b" -j "$jobs" --target "$target"
  tail -n +2 "$b/$name.def" >"$prefix/lib/$name.exports"
}

# libde265: the decoder library alone (no encoder, dec265, encoder tool or SDL viewer).
build_de265() {
  local s b=$work/de265-build
  s=$(unpack libde265); rm -rf "$b"
  # Its CMake compiles the reference encoder into the library too, half the
  # work; nothing of the decoder calls it.
  local lists=$s/libde265/CMakeLists.txt
  grep -qx 'add_subdirectory (encoder)' "$lists" && grep -qx '  en265.cc' "$lists" &&
    grep -q ' ${ENCODER_OBJECTS}' "$lists" || { echo "codecs: libde265: no encoder lines to take out" >&2; exit 1; }
  sed -i -e '/^add_subdirectory (encoder)$/d' -e '/^  en265.cc$/d' -e 's/ ${ENCODER_OBJECTS}//' "$lists"
  # Its locks and condition variables on Windows are kernel objects (a mutex,
  # events, a semaphore), each wait and wake a call into the system, and
  # under Wine a request to its server, which serves one at a time: the
  # workers that decode a picture's rows, which tell each other of every block
  # done, wait for it more than they decode. Slim reader/writer locks and
  # condition variables (Windows Vista on) wait in the process itself. A
  # slim lock is not taken twice by one thread: its broadcast, called with
  # the lock held, wakes without taking it, as the POSIX one does.
  local th=$s/libde265/threads.h tc=$s/libde265/threads.cc
  grep -qx 'typedef HANDLE              de265_mutex;' "$th" && grep -qx 'typedef win32_cond_t        de265_cond;' "$th" &&
    [ "$(grep -c 'CreateMutex\|CloseHandle(\*m)\|WaitForSingleObject(\*m\|ReleaseMutex\|win32_cond_' "$tc")" = 9 ] ||
    { echo "codecs: libde265: no Windows locks to change" >&2; exit 1; }
  sed -i -e 's/^typedef HANDLE              de265_mutex;$/typedef SRWLOCK de265_mutex;/' \
    -e 's/^typedef win32_cond_t        de265_cond;$/typedef CONDITION_VARIABLE de265_cond;/' "$th"
  sed -i -e 's/{ \*m = CreateMutex(NULL, FALSE, NULL); }/{ InitializeSRWLock(m); }/' \
    -e 's/{ CloseHandle(\*m); }/{ (void) m; }/' -e 's/{ WaitForSingleObject(\*m, INFINITE); }/{ AcquireSRWLockExclusive(m); }/' \
    -e 's/{ ReleaseMutex(\*m); }/{ ReleaseSRWLockExclusive(m); }/' -e 's/{ win32_cond_init(c); }/{ InitializeConditionVariable(c); }/' \
    -e 's/{ win32_cond_destroy(c); }/{ (void) c; }/' -e 's/^  win32_cond_broadcast(c);$/  WakeAllConditionVariable(c);/' \
    -e 's/{ win32_cond_wait(c,m); }/{ SleepConditionVariableSRW(c, m, INFINITE, 0); }/' \
    -e 's/{ win32_cond_signal(c); }/{ WakeConditionVariable(c); }/' \
    -e '/^void de265_cond_broadcast(de265_cond\* c,de265_mutex\* m)$/,/^}$/{/^  de265_mutex_\(un\)\{0,1\}lock(m);$/d}' "$tc"
  ! grep -q 'CreateMutex\|ReleaseMutex\|win32_cond_\|^  de265_mutex_lock(m);$' "$tc" && grep -q 'typedef SRWLOCK de265_mutex;' "$th" ||
    { echo "codecs: libde265: its Windows locks are not all changed" >&2; exit 1; }
  # The decoder's context (and with it nearly every header of the library),
  # which most of its sources include: a third of the build.
  precompile "$lists" de265 '$<$<COMPILE_LANGUAGE:CXX>:decctx.h>'
  quietly de265-configure cmake -S "$s" -B "$b" "${cmake_common[@]}" -DCMAKE_CXX_FLAGS="$cflags" \
    -DBUILD_SHARED_LIBS=ON -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF \
    -DCMAKE_SHARED_LINKER_FLAGS="$dll_link"
  quietly de265-build cmake --build "$b" -j "$jobs" --target de265
  public_only libde265 "$b/libde265/libde265.dll" "$s/libde265/de265.h" LIBDE265_API "$s" "$b" de265
  mkdir -p "$prefix/bin" "$prefix/include/libde265"
  cp "$b/libde265/libde265.dll" "$prefix/bin/"
  # For libheif, which links against it; the plug-in does not.
  cp "$b/libde265/libde265.dll.a" "$prefix/lib/"
  cp "$s/libde265/de265.h" "$b/libde265/de265-version.h" "$prefix/include/libde265/"
}

# libheif: HEIF reading with libde265 built in; no other codec, no plug-in
# loading, examples, tests or gdk-pixbuf loader (pkg-config sees nothing).
# Built against libde265's import library, and finds libde265.dll beside it.
# The threads of libde265 (its workers for a picture's rows) are the caller's
# choice, one of the decoding options; those of libheif, for a grid's tiles,
# are the context's.
build_heif() {
  local s b=$work/heif-build o
  s=$(unpack libheif); rm -rf "$b"
  local off=()
  for o in X265 X264 KVAZAAR OpenH264_DECODER DAV1D AOM_ENCODER AOM_DECODER SvtEnc RAV1E JPEG_DECODER JPEG_ENCODER \
           OpenJPEG_DECODER OpenJPEG_ENCODER OPENJPH_ENCODER FFMPEG_DECODER VVDEC VVENC UVG266 LIBDE265_PLUGIN \
           LIBSHARPYUV EXAMPLES GDK_PIXBUF UNCOMPRESSED_CODEC; do
    off+=(-DWITH_$o=OFF)
  done
  # The standard headers and libheif's own API structures (and with them its
  # context, boxes and images) that most of its sources include: the longest
  # of the libraries' builds otherwise.
  precompile "$s/libheif/CMakeLists.txt" heif '<algorithm> <cstring> <memory> <string> <utility> <vector> <sstream>
    "api_structs.h"'
  PKG_CONFIG_LIBDIR=/nonexistent quietly heif-configure cmake -S "$s" -B "$b" "${cmake_common[@]}" \
    -DCMAKE_CXX_FLAGS="$cflags" -DBUILD_SHARED_LIBS=ON "${off[@]}" -DWITH_LIBDE265=ON -DENABLE_PLUGIN_LOADING=OFF \
    -DBUILD_TESTING=OFF -DLIBDE265_INCLUDE_DIR="$prefix/include" -DLIBDE265_LIBRARY="$prefix/lib/libde265.dll.a" \
    -DCMAKE_SHARED_LINKER_FLAGS="$dll_link"
  quietly heif-build cmake --build "$b" -j "$jobs" --target heif
  local api=$s/libheif/api/libheif
  cat "$api"/*.h >"$b/heif-api.h"
  public_only libheif "$b/libheif/libheif.dll" "$b/heif-api.h" LIBHEIF_API "$s" "$b" heif
  mkdir -p "$prefix/bin" "$prefix/include/libheif"
  cp "$b/libheif/libheif.dll" "$prefix/bin/"
  cp "$api"/*.h "$b/libheif/heif_version.h" "$prefix/include/libheif/"
}

# libavif: reading AVIF, its AV1 through dav1d from above; no encoder, apps,
# libyuv (its own conversions serve), libsharpyuv or libxml2.
build_avif() {
  local s b=$work/avif-build o
  s=$(unpack libavif); rm -rf "$b"
  local off=()
  for o in CODEC_AOM CODEC_LIBGAV1 CODEC_RAV1E CODEC_SVT CODEC_AVM LIBYUV LIBSHARPYUV LIBXML2 ZLIBPNG JPEG GTEST \
           BUILD_APPS BUILD_TESTS BUILD_EXAMPLES; do
    off+=(-DAVIF_$o=OFF)
  done
  PKG_CONFIG_LIBDIR=/nonexistent quietly avif-configure cmake -S "$s" -B "$b" "${cmake_common[@]}" \
    -DBUILD_SHARED_LIBS=OFF "${off[@]}" -DAVIF_CODEC_DAV1D=SYSTEM \
    -DDAV1D_INCLUDE_DIR="$prefix/include" -DDAV1D_LIBRARY="$prefix/lib/libdav1d.a"
  # Its own objects alone (its static build's libavif.a has dav1d's merged in,
  # which the plug-in links itself).
  quietly avif-build cmake --build "$b" -j "$jobs" --target avif
  cp "$b/libavif_internal.a" "$prefix/lib/libavif.a"
  mkdir -p "$prefix/include/avif"
  cp "$s/include/avif/avif.h" "$prefix/include/avif/"
}

# step PKG FN: builds PKG by FN unless it is built already.
step() {
  local pkg=$1 fn=$2 t0=$SECONDS
  built "$pkg" && return 0
  echo "codecs: building $(basename "$(stamp_of "$pkg")" .dsc)"
  "$fn"
  mark "$pkg"
  echo "codecs: built $pkg in $((SECONDS - t0)) s"
}

for pkg in zlib libjpeg-turbo libpng1.6 giflib libwebp tiff lcms2 dav1d libavif jpeg-xl highway brotli libde265 libheif; do
  fetch "$pkg"
done
# Two chains side by side, each in its order, so that one library's
# single-threaded steps (configure, a last large file) leave the other core to
# the other chain. (Four chains, each with as many jobs as cores, took longer
# on two cores: the more compilers at once, the more time each takes.)
# Little CMS before libjxl; dav1d before libavif; libde265 before libheif; zlib
# first, libpng is built against it; zlib and libjpeg before libtiff.
chains=()
( step lcms2 build_lcms2; step jpeg-xl build_jxl; step dav1d build_dav1d; step libavif build_avif ) &
chains+=($!)
( step libde265 build_de265; step libheif build_heif; step zlib build_zlib; step libjpeg-turbo build_jpeg
  step libpng1.6 build_png; step tiff build_tiff; step giflib build_gif; step libwebp build_webp ) &
chains+=($!)
waitall "${chains[@]}"

#!/usr/bin/env bash
# Builds the libjpeg-turbo the plug-in links statically, from Debian's
# source package, once per target; later runs find it built and do nothing.
#
#   scripts/build_libjpeg.sh x86_64|i686|mingw-i686 ...   (default: all three)
#
# Output: build-deps/libjpeg-turbo-2.1.5/TARGET/{include,lib/libjpeg.a}
# (build-deps/ is ignored by git).  CMake runs this at configure time for
# the target it builds; scripts/setup.sh installs what it needs (nasm,
# dpkg-dev) and the deb-src entry that `apt-get source` reads.
#
# The configuration keeps everything of the library inside the host's
# services: no shared library, no TurboJPEG API (which alone asks for
# thread-local storage, so THREAD_LOCAL stays empty and the SIMD selection's
# two flags are plain statics), NO_GETENV (the SIMD selection's JSIMD_* and
# the memory manager's JPEGMEM variables are never read), 8-bit samples with
# arithmetic decoding, SIMD through nasm.  The memory back-end (jmemnobs.o,
# malloc) and the file source and destination managers (stdio) are taken out
# of the archive: the plug-in brings its own back-end, error manager and
# source manager, so a reference to any of them fails the link.
#
# Every symbol of the library is renamed tifsrc_NAME (include/jpeg_names.h
# maps the names for the plug-in's sources): programs that link the plug-in's
# code beside another libjpeg (the tests and the bench, through libtiff) keep
# the two apart.
set -euo pipefail
cd "$(dirname "$0")/.."

version=2.1.5
package_version=1:2.1.5-2
root=build-deps
src=$root/src/libjpeg-turbo-$version
out=$root/libjpeg-turbo-$version
jobs=${TIFSRC_JOBS:-6}

fetch_source() {
  [ -f "$src/CMakeLists.txt" ] && return
  mkdir -p "$root/src"
  (cd "$root/src" && apt-get source -q "libjpeg-turbo=$package_version" >/dev/null) || {
    echo "build_libjpeg: apt-get source libjpeg-turbo failed: run scripts/setup.sh (deb-src entry, dpkg-dev)" >&2
    exit 1
  }
}

# Objects that would bring malloc, stdio or exit into the plug-in (the ICC
# profile reader allocates with malloc).
unwanted_objects=(jmemnobs jdatasrc jdatadst jerror jdicc)

# Renames every symbol of the library (all begin with j: jpeg_, jinit_,
# jsimd_, jconst_, ...), defined or referenced, and writes the header that
# maps the C names.
rename_symbols() { # target prefix
  local target=$1 prefix=$2 lead= tools=
  [ "$target" = mingw-i686 ] && lead=_ tools=i686-w64-mingw32-
  local lib=$prefix/lib.part/libjpeg.a
  "${tools}nm" -g "$lib" | awk 'NF >= 2 { print $NF }' | grep -E "^${lead}j" | sort -u |
    sed "s/^${lead}\(.*\)/${lead}\1 ${lead}tifsrc_\1/" >"$prefix/renames.txt"
  "${tools}objcopy" --redefine-syms="$prefix/renames.txt" "$lib"
  {
    echo "/* The plug-in's libjpeg-turbo names every symbol tifsrc_NAME (scripts/build_libjpeg.sh). */"
    echo "#pragma once"
    sed "s/^${lead}\([^ ]*\) .*/#define \1 tifsrc_\1/" "$prefix/renames.txt"
  } >"$prefix/include/jpeg_names.h"
}

build_one() { # target
  local target=$1 prefix=$out/$1
  [ -f "$prefix/lib/libjpeg.a" ] && return
  local flags=(-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
    -DWITH_12BIT=OFF -DWITH_ARITH_DEC=ON -DWITH_ARITH_ENC=OFF -DWITH_MEM_SRCDST=OFF
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DCMAKE_BUILD_TYPE=Release)
  local cflags="-O3 -DNDEBUG -DNO_GETENV -DNO_PUTENV"
  case $target in
    x86_64) ;;
    i686)
      cflags="$cflags -m32 -msse2 -mfpmath=sse"
      flags+=(-DCMAKE_SYSTEM_PROCESSOR=i686) ;;
    mingw-i686)
      cflags="$cflags -msse2 -mfpmath=sse"
      flags+=(-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=i686
        -DCMAKE_C_COMPILER=i686-w64-mingw32-gcc-posix -DCMAKE_RC_COMPILER=i686-w64-mingw32-windres
        -DCMAKE_FIND_ROOT_PATH=/usr/i686-w64-mingw32 -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
        -DCMAKE_INSTALL_PREFIX=/usr/i686-w64-mingw32) ;; # never installed: only a full path is wanted
    *) echo "build_libjpeg: unknown target $target (x86_64, i686, mingw-i686)" >&2; exit 2 ;;
  esac
  local work=$root/build-libjpeg-$target
  rm -rf "$work" "$prefix"
  echo "build_libjpeg: building libjpeg-turbo $version for $target"
  cmake -S "$src" -B "$work" "${flags[@]}" -DCMAKE_C_FLAGS="$cflags" >"$root/libjpeg-$target.log" 2>&1 || {
    echo "build_libjpeg: configuring failed; see $root/libjpeg-$target.log" >&2
    exit 1
  }
  cmake --build "$work" -j "$jobs" --target jpeg-static >>"$root/libjpeg-$target.log" 2>&1 || {
    echo "build_libjpeg: the build failed; see $root/libjpeg-$target.log" >&2
    exit 1
  }
  local ar=ar suffix=.c.o
  [ "$target" = mingw-i686 ] && ar=i686-w64-mingw32-ar suffix=.c.obj
  mkdir -p "$prefix/include" "$prefix/lib.part"
  cp "$work/jconfig.h" "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$prefix/include/"
  cp "$work/libjpeg.a" "$prefix/lib.part/libjpeg.a"
  "$ar" d "$prefix/lib.part/libjpeg.a" "${unwanted_objects[@]/%/$suffix}"
  rename_symbols "$target" "$prefix"
  mv "$prefix/lib.part" "$prefix/lib"
}

targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(x86_64 i686 mingw-i686)
mkdir -p "$root"
exec 9>"$root/.libjpeg.lock"
flock 9
fetch_source
for t in "${targets[@]}"; do build_one "$t"; done

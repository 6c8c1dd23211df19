#!/usr/bin/env bash
# Builds ISA-L's inflate for the 64-bit Linux plug-in: Debian's source
# package of one version, static and position-independent (Debian ships only
# the shared library), into build-deps/ (ignored by git):
#   build-deps/isal-2.30.0/{include/*.h,lib/libisal.a,VERSION}
# CMake runs this at configure time (cmake/isal.cmake); scripts/setup.sh
# installs what it needs (nasm, dpkg-dev) and the deb-src entry that
# `apt-get source` reads.  Does nothing when that version is built already.
set -euo pipefail
cd "$(dirname "$0")/.."

version=2.30.0-5
build=2  # the flags below: a change rebuilds
out=build-deps/isal-2.30.0
if [ -f "$out/VERSION" ] && [ "$(cat "$out/VERSION")" = "$version build $build" ] && [ -f "$out/lib/libisal.a" ]; then
  exit 0
fi
if [ "$(uname -m)" != x86_64 ]; then
  echo "build_isal: ISA-L's inflate is built for x86_64 only; this is $(uname -m)" >&2
  exit 1
fi

work=build-deps/isal-2.30.0.work
rm -rf "$work" "$out"
mkdir -p "$work"
chmod 755 "$work" # apt-get downloads as its own user where it can
( cd "$work" && apt-get source --download-only "libisal=$version" >apt.log 2>&1 ) ||
  { cat "$work/apt.log" >&2; exit 1; }
dpkg-source --no-check -x "$work"/libisal_"$version".dsc "$work/src" >/dev/null
# The library's objects only (no tests, no programs), the C ones
# position-independent like the assembly ones already are, each function in
# its own section: the plug-in's link keeps the inflate path alone (nothing
# of the compressor, nothing more of the C library).
make -C "$work/src" -f Makefile.unx -j "${TIFSRC_JOBS:-4}" units=igzip lib \
  CFLAGS_="-Wall -fPIC -fvisibility=hidden -ffunction-sections -fdata-sections" >"$work/make.log" 2>&1 ||
  { tail -n 30 "$work/make.log" >&2; exit 1; }

mkdir -p "$out/include" "$out/lib"
cp "$work/src/include/igzip_lib.h" "$work/src/include/types.h" "$out/include/"
cp "$work/src/bin/isa-l.a" "$out/lib/libisal.a"
echo "$version build $build" >"$out/VERSION"
rm -rf "$work"
echo "build_isal: ISA-L $version in $out"

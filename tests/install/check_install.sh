#!/usr/bin/env bash
# Installs the build tree into a fresh prefix and checks what a user of the
# installed tree meets: the GNUInstallDirs layout, the library's SONAME and
# exports, the header, the CLI (run on a sample with the plug-in it finds in
# the installed library folder), the man page, the licence; then builds a host
# (the README's example and its harness) against the installed tree through
# pkg-config and through find_package(tifsrc), and runs both on a sample.
#
#   check_install.sh BUILD_DIR WORK_DIR VERSION SAMPLE HOST_SOURCE...
set -euo pipefail
build=$1 work=$2 version=$3 sample=$4
shift 4
sources=("$@")
here=$(cd "$(dirname "$0")" && pwd)
major=${version%%.*}

fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

# ---- Layout ---------------------------------------------------------------
cd "$prefix"
lib=$(find . -name "libtifsrc.so.$major" | sed 's|^\./||')
[ -n "$lib" ] || fail "no libtifsrc.so.$major under the prefix: $(find . -type f | tr '\n' ' ')"
libdir=$(dirname "$lib")
case $libdir in lib|lib64|lib/*) ;; *) fail "the library is in $libdir, not in lib*/" ;; esac
[ -f "$libdir/libtifsrc.so.$version" ] && [ ! -L "$libdir/libtifsrc.so.$version" ] || fail "no file $libdir/libtifsrc.so.$version"
[ "$(readlink "$libdir/libtifsrc.so.$major")" = "libtifsrc.so.$version" ] || fail "libtifsrc.so.$major is not a link to libtifsrc.so.$version"
[ "$(readlink "$libdir/libtifsrc.so")" = "libtifsrc.so.$major" ] || fail "libtifsrc.so is not a link to libtifsrc.so.$major"
soname=$(objdump -p "$libdir/libtifsrc.so.$version" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = "libtifsrc.so.$major" ] || fail "SONAME is '$soname', want libtifsrc.so.$major"
"$here/../check_exports.sh" "$libdir/libtifsrc.so.$version" >/dev/null || fail "the installed library exports more or less than the three functions"
for f in include/tifsrc/tifsrc.h share/man/man1/tifsrc.1 share/doc/tifsrc/LICENSE \
         "$libdir/pkgconfig/tifsrc.pc" "$libdir/cmake/tifsrc/tifsrcConfig.cmake" "$libdir/cmake/tifsrc/tifsrcConfigVersion.cmake"; do
  [ -f "$f" ] || fail "$f is not installed"
done
[ -x bin/tifsrc ] || fail "bin/tifsrc is not installed"
# The CLI finds its plug-in in the library folder relative to bin/, by itself:
# no TIFSRC_PLUGIN, no --plugin.  The dynamic loader's log (glibc) tells
# which library it loaded; it must be the installed one.
[ -f "bin/../$libdir/libtifsrc.so" ] || fail "no ../$libdir/libtifsrc.so relative to bin/"
out=$(env -u TIFSRC_PLUGIN LD_DEBUG=files LD_DEBUG_OUTPUT="$work/cli-loader" bin/tifsrc info --json "$sample" 2>&1) ||
  fail "the installed bin/tifsrc did not read $sample with its plug-in from $libdir/: $out"
grep -q '"pageCount":5,' <<<"$out" || fail "the installed bin/tifsrc info: $out"
loaded=$(cat "$work"/cli-loader.* 2>/dev/null | grep -o 'file=[^ ]*libtifsrc[^ ]*' | sed 's/^file=//' | sort -u || true)
if [ -n "$loaded" ]; then
  [ "$(wc -l <<<"$loaded")" = 1 ] && [ "$(realpath "$(dirname "$loaded")")" = "$(realpath "$libdir")" ] ||
    fail "the installed bin/tifsrc loaded $loaded, not the library in $prefix/$libdir/"
fi
grep -q "tifsrc $version" share/man/man1/tifsrc.1 || fail "the man page does not carry version $version"
if command -v man >/dev/null; then
  warnings=$(man -l share/man/man1/tifsrc.1 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "the man page does not format cleanly: $warnings"
fi
cd - >/dev/null

run_host() { # name, program
  "$2" "$sample" 5 || fail "the host built through $1 failed on $sample"
}

# ---- pkg-config -------------------------------------------------------------
export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig PKG_CONFIG_PATH=
[ "$(pkg-config --modversion tifsrc)" = "$version" ] || fail "pkg-config --modversion tifsrc: $(pkg-config --modversion tifsrc 2>&1)"
# shellcheck disable=SC2046
"${CC:-cc}" -std=c11 -pedantic -Wall -Wextra -Werror $(pkg-config --cflags tifsrc) "${sources[@]}" \
  $(pkg-config --libs tifsrc) -o "$work/host-pkg-config" || fail "building a host through pkg-config"
LD_LIBRARY_PATH=$(pkg-config --variable=libdir tifsrc) run_host pkg-config "$work/host-pkg-config"

# ---- find_package(tifsrc) ---------------------------------------------------
joined=$(IFS=';'; echo "${sources[*]}")
cmake -S "$here/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCES="$joined" \
  -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "configuring a host with find_package(tifsrc)"; }
grep -q "tifsrc $version from $prefix/" "$work/consumer.log" || { cat "$work/consumer.log"; fail "find_package(tifsrc) did not take the installed tree"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "building a host with find_package(tifsrc)"; }
run_host find_package "$work/consumer/host"

echo "installed tree in $prefix: layout, SONAME $soname, pkg-config and find_package(tifsrc) hosts all good"

#!/usr/bin/env bash
# The 32-bit Windows DLL: cross-builds tifsrc.dll and the digest host with
# MinGW-w64, checks the DLL's export and import tables, then runs the digest
# host over every corpus file and a set of generated fixtures three times:
# 64-bit Linux (libtifsrc.so), 32-bit Linux (-m32 libtifsrc.so) and Windows
# (tifsrc.dll under Wine).  The three outputs must be byte-identical and every
# run must end with the reference host's accounting clean.  The unit tests,
# built for Windows, run under Wine as well.
#
#   scripts/test_windows.sh        (from anywhere; builds under the project root)
#
# Build trees: build-win32 (the DLL, the Windows hosts and unit tests, the Wine
# prefix), build-digest64 and build-digest32 (the Linux digest hosts and the
# fixture maker).  Outputs, inputs and logs: build-win32/compare/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${TIFSRC_JOBS:-$(nproc)}
fail=0

say() { echo "test_windows: $*"; }
die() { echo "test_windows: FAIL: $*" >&2; exit 1; }

for tool in i686-w64-mingw32-g++ i686-w64-mingw32-objdump wine; do
  command -v "$tool" >/dev/null || die "$tool is missing (run scripts/setup.sh)"
done

# ---- Builds ---------------------------------------------------------------
build() { # directory, cmake arguments...
  local dir=$1; shift
  mkdir -p "$dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTIFSRC_WERROR=ON -DTIFSRC_BENCH=OFF "$@" >"$dir/configure.log" 2>&1 \
    || { cat "$dir/configure.log"; die "configuring $dir"; }
}
build build-win32 -DCMAKE_TOOLCHAIN_FILE=windows/mingw-i686.cmake
build build-digest64
build build-digest32 -DTIFSRC_M32=ON
compile() { # directory, targets...
  local dir=$1; shift
  cmake --build "$dir" -j "$jobs" --target "$@" >"$dir/build.log" 2>&1 \
    || { tail -60 "$dir/build.log"; die "building $dir"; }
}
say "building the DLL, the Windows hosts and the Windows unit tests"
compile build-win32 tifsrc tifsrc_digest tifsrc_unit_tests
say "building the Linux digest hosts (64-bit, -m32)"
compile build-digest64 tifsrc tifsrc_digest tifsrc_digest_fixtures tifsrc_seed_pictures
compile build-digest32 tifsrc tifsrc_digest

dll=build-win32/tifsrc.dll
exe=build-win32/tifsrc_digest.exe
[ -f "$dll" ] || die "$dll was not built"
[ -f "$exe" ] || die "$exe was not built"

# ---- The DLL's tables -------------------------------------------------------
objdump=i686-w64-mingw32-objdump
"$objdump" -f "$dll" | grep -q 'file format pei-i386' || die "$dll is not a 32-bit x86 PE file"
exports=$("$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' \
  | awk '/^\t\[/ {print $NF}' | sort | tr '\n' ' ')
[ "$exports" = "getTIFobject shutDownTIFsrc startSrcTIF " ] \
  || die "$dll exports '$exports', want exactly getTIFobject shutDownTIFsrc startSrcTIF"

# Imports as "DLL function" pairs.
imports_of() {
  "$objdump" -p "$1" | awk '
    /^\tDLL Name:/ { dll = $3; next }
    dll != "" && /^\t[0-9a-f]+\t *[0-9]+ +[^ ]+$/ { print dll, $NF }
    /^$/ { dll = "" }'
}
dll_imports=$(imports_of "$dll" | sort -u)
[ -n "$dll_imports" ] || die "no imports read from $dll"
bad=$(echo "$dll_imports" | grep -v -E '^msvcrt\.dll (memcpy|memmove|memset|memcmp|ceil)$' || true)
[ -z "$bad" ] || die "$dll imports more than msvcrt's memory functions and ceil: $(echo "$bad" | tr '\n' ' ')"
say "DLL exports ok: $exports; imports: $(echo "$dll_imports" | awk '{print $2}' | tr '\n' ' ')"
# The Windows host needs nothing beside it but the system DLLs.
exe_dlls=$("$objdump" -p "$exe" | awk '/^\tDLL Name:/ {print $3}' | sort -u)
bad=$(echo "$exe_dlls" | grep -v -i -E '^(kernel32|msvcrt|user32|advapi32|ws2_32|shell32|ole32)\.dll$' || true)
[ -z "$bad" ] || die "$exe needs non-system DLLs: $(echo "$bad" | tr '\n' ' ')"

# ---- Unit tests under Wine --------------------------------------------------
out=build-win32/compare
fixtures=$out/fixtures
rm -rf "$out"
mkdir -p "$fixtures"
export WINEPREFIX=$root/build-win32/wineprefix WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "creating the Wine prefix (once)"
  timeout 600 wineboot -i >"$out/wineboot.log" 2>&1 || { cat "$out/wineboot.log"; die "wineboot failed"; }
fi
# The unit tests, built for Windows.
if timeout 300 wine build-win32/tifsrc_unit_tests.exe --gtest_brief=1 \
    >"$out/unit-win32.log" 2>&1; then
  say "unit tests under Wine: $(grep -E '^\[  PASSED  \]' "$out/unit-win32.log" | tr -s ' ')"
else
  say "FAIL: unit tests under Wine:"; grep -v -E '^(Running main|\[ +(RUN|OK) +\])' "$out/unit-win32.log" | tail -40
  fail=1
fi

# ---- Inputs -----------------------------------------------------------------
build-digest64/tifsrc_digest_fixtures "$fixtures" >/dev/null || die "the fixture maker failed"
# The pictures the unit tests generate.
build-digest64/tifsrc_seed_pictures "$fixtures/unit" >/dev/null || die "the picture writer failed"
# Re-coded copies of the corpus files, written by libtiff's tiffcp where it
# can: PackBits, Group 3, Group 4, uncompressed big-endian, Deflate and LZW
# with and without the predictor, JPEG (YCbCr strips, RGB tiles, separate
# planes).
corpus=../shared/corpus
if [ ! -d "$corpus" ]; then
  [ "${CI:-}" != true ] || die "$corpus is missing, and CI (CI=true) needs it"
  say "$corpus is absent: comparing the generated fixtures only"
  corpus=$out/no-corpus
  mkdir -p "$corpus"
fi
if command -v tiffcp >/dev/null; then
  while IFS= read -r file; do
    name=$(basename "$file"); name=${name%.*}
    for variant in "packbits:-c packbits" "g3:-c g3" "g4:-c g4" "raw-be:-c none -B" "zip:-c zip" "zip-predictor:-c zip:2" \
        "lzw:-c lzw" "lzw-predictor:-c lzw:2" "jpeg:-c jpeg -r 16" "jpeg-rgb-tiles:-c jpeg:r -t -w 64 -l 64" \
        "jpeg-separate:-c jpeg:r -p separate -r 16"; do
      tag=${variant%%:*}; options=${variant#*:}
      # In a subshell of its own: tiffcp aborts on a few of the corpus files
      # (libtiff's JPEG encoder), and the shell's notice goes with it.
      # shellcheck disable=SC2086
      (tiffcp $options "$file" "$fixtures/tiffcp-$name-$tag.tif"; exit $?) >/dev/null 2>&1 \
        || rm -f "$fixtures/tiffcp-$name-$tag.tif"
    done
  done < <(find "$corpus" -type f \( -name '*.tif' -o -name '*.tiff' \) -size -2M | sort)
else
  [ "${CI:-}" != true ] || die "tiffcp is missing (scripts/setup.sh installs libtiff-tools), and CI (CI=true) needs its copies"
  say "tiffcp not found: no re-coded corpus copies"
fi
list=$out/files.txt
{ find "$corpus" -type f | sort; find "$fixtures" -type f | sort; } >"$list"
say "$(wc -l <"$list") files ($(find "$fixtures" -type f | wc -l) generated)"

# ---- Runs -------------------------------------------------------------------
run() { # name, command...
  local name=$1; shift
  local rc=0
  "$@" --list "$list" --out "$out/$name.txt" 2>"$out/$name.err" || rc=$?
  if [ "$rc" -eq 1 ]; then
    say "FAIL: the reference host saw faults in the $name run:"; head -20 "$out/$name.err"; fail=1
  elif [ "$rc" -ne 0 ]; then
    tail -20 "$out/$name.err" >&2
    [ "$rc" -eq 124 ] && die "the $name run timed out in $(tail -1 "$out/$name.txt" | cut -d' ' -f1)"
    die "the $name run failed (status $rc)"
  fi
  [ -s "$out/$name.txt" ] || die "the $name run wrote nothing"
}
# A plug-in that loops must not hang the script: every run has a time limit.
run linux64 timeout 300 build-digest64/tifsrc_digest --plugin build-digest64/libtifsrc.so
run linux32 timeout 300 build-digest32/tifsrc_digest --plugin build-digest32/libtifsrc.so

# tifsrc_digest.exe loads tifsrc.dll from its own directory.
run win32 timeout 300 wine "$exe"
wineserver -w || true

# ---- Comparison -------------------------------------------------------------
documents=$(grep -c ' host ' "$out/linux64.txt" || true)
for other in linux32 win32; do
  if cmp -s "$out/linux64.txt" "$out/$other.txt"; then
    say "$other = linux64 ($documents documents, $(wc -l <"$out/$other.txt") lines)"
  else
    say "FAIL: $other differs from linux64:"
    diff "$out/linux64.txt" "$out/$other.txt" | head -40
    fail=1
  fi
done
[ "$fail" -eq 0 ] || die "see $out"
say "all three builds deliver the same rows, palettes and objects"

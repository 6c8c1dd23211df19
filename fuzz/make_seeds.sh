#!/usr/bin/env bash
# Fills a seed directory for the fuzz target: the shared corpus, the pictures
# the tests generate (tifsrc_seed_pictures, and libtiff's through
# tifsrc_digest_fixtures, when they were built; LZW pages with and without the
# horizontal predictor among both), the shapes of hostile files
# (tifsrc_digest_fixtures --hostile: huge declared sizes, overlapping
# directories, thousands of strips, one tile column as wide as a page of
# 2^20 to 2^23 pixels ...), every regression input, and
# fault-plan variants of the small pictures so that the fuzzer starts out
# failing allocations, seeks and reads as well.
#   fuzz/make_seeds.sh BUILD_DIR SEED_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
out="$2"
mkdir -p "$out"

for f in "$root"/../shared/corpus/*/*; do
  [ -f "$f" ] && cp "$f" "$out/corpus-$(basename "$(dirname "$f")")-$(basename "$f")"
done
for f in "$root"/fuzz/regressions/*; do
  case "$f" in *.md) continue ;; esac
  [ -f "$f" ] && cp "$f" "$out/regression-$(basename "$f")"
done

generated="$(mktemp -d)"
trap 'rm -rf "$generated"' EXIT
if [ -x "$build/tifsrc_seed_pictures" ]; then
  "$build/tifsrc_seed_pictures" "$generated" >/dev/null
else
  echo "make_seeds: no $build/tifsrc_seed_pictures, generated pictures left out" >&2
fi
if [ -x "$build/tifsrc_digest_fixtures" ]; then
  "$build/tifsrc_digest_fixtures" "$generated" >/dev/null
  "$build/tifsrc_digest_fixtures" --hostile "$generated" >/dev/null
else
  echo "make_seeds: no $build/tifsrc_digest_fixtures, libtiff's pictures and the hostile shapes left out" >&2
fi
# Two-dimensional Group 3 recodings of the corpus's fax pages, with and
# without fill bits, when tiffcp is at hand.
if command -v tiffcp >/dev/null; then
  for f in "$root"/../shared/corpus/peer-b/g4-fillorder-test.tif "$root"/../shared/corpus/peer-b/hopper_g4.tif; do
    [ -f "$f" ] || continue
    for coding in g3:2d g3:2d:fill; do
      tiffcp -c "$coding" -r 16 "$f" "$generated/$(basename "$f" .tif)-${coding//:/-}.tif" 2>/dev/null || true
    done
  done
fi
# JPEG pages of each form, small enough for the fault-plan variants below:
# tiffcp's YCbCr strips, RGB tiles and separate RGB planes, ImageMagick's
# grey, CMYK and progressive pages.
magick=$(command -v convert-im6.q16 || command -v convert || true)
if command -v tiffcp >/dev/null && [ -n "$magick" ]; then
  src="$generated/jpeg-source.tif"
  if "$magick" -seed 5 -size 48x40 plasma:fractal -depth 8 -compress none "$src" 2>/dev/null; then
    tiffcp -c jpeg -r 16 "$src" "$generated/jpeg-ycbcr.tif" 2>/dev/null || true
    tiffcp -c jpeg:r -t -w 16 -l 16 "$src" "$generated/jpeg-rgb-tiles.tif" 2>/dev/null || true
    tiffcp -c jpeg:r -p separate -r 16 "$src" "$generated/jpeg-rgb-planes.tif" 2>/dev/null || true
    "$magick" "$src" -colorspace Gray -compress JPEG "$generated/jpeg-grey.tif" 2>/dev/null || true
    "$magick" "$src" -colorspace CMYK -compress JPEG "$generated/jpeg-cmyk.tif" 2>/dev/null || true
    "$magick" "$src" -interlace Plane -compress JPEG "$generated/jpeg-progressive.tif" 2>/dev/null || true
    rm -f "$src"
  fi
fi
for f in "$generated"/*; do
  [ -f "$f" ] && cp "$f" "$out/generated-$(basename "$f")"
done

# Fault-plan variants: [0xFA] [kind] [k-1 low] [k-1 high] [flags], see
# fuzz/contract_walk.h.  Kinds 0, 1, 2 fail the k-th allocation, seek, read.
prefix() { printf "\\xfa\\x$(printf %02x "$1")\\x$(printf %02x "$2")\\x00\\x$(printf %02x "$3")"; }
n=0
for f in "$out"/generated-*; do
  [ -f "$f" ] || continue
  [ "$(stat -c %s "$f")" -le 16384 ] || continue
  n=$((n + 1))
  for kind in 0 1 2; do
    for k in 2 6 11 19 30; do
      { prefix "$kind" "$k" $(( (n % 2) | 0x20 )); cat "$f"; } >"$out/plan-$kind-$k-$(basename "$f")"
    done
  done
  # Short reads of 1 to 5 bytes (kind 3: no failing call).
  { prefix $(( 3 | ((n % 5 + 1) << 2) )) 0 0x10; cat "$f"; } >"$out/plan-short-$(basename "$f")"
done
echo "make_seeds: $(ls "$out" | wc -l) seeds in $out" >&2

#!/usr/bin/env bash
# What converting costs beside other converters, on the benchmark's own
# pages (scripts/bench.sh makes them): a 4000 x 3000 RGB photograph-like
# picture (the uncompressed 2000 x 3000 one beside its mirror image) to PNG
# with tifsrc at its levels, vips and ImageMagick; and fax and picture pages
# to PDF with tifsrc, img2pdf and tiff2pdf, by size, with whether each PDF's
# image is the page's pixels.  Times are the best of three runs.
#
#   bench/convert_speed.sh        (TIFSRC_BENCH_BUILD=dir: build tree, default build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TIFSRC_BENCH_BUILD:-build}
inputs=$build/bench-inputs
tifsrc=$build/tifsrc
for tool in vips convert-im6.q16 img2pdf tiff2pdf pdfimages compare-im6.q16; do
  command -v "$tool" >/dev/null || { echo "convert_speed: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$tifsrc" ] || { echo "convert_speed: build $tifsrc first" >&2; exit 1; }
[ -f "$inputs/picture-rgb24-none-16rows.tif" ] || scripts/bench.sh --benchmark_filter=none-of-them >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
vips flip "$inputs/picture-rgb24-none-16rows.tif" "$work/mirror.v" horizontal
vips join "$inputs/picture-rgb24-none-16rows.tif" "$work/mirror.v" "$work/picture.tif" horizontal

# Best of three wall-clock runs of the command, in seconds.
best() {
  local b=999 t
  for _ in 1 2 3; do
    /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1
    t=$(tail -1 "$work/time")
    b=$(echo "$t $b" | awk '{print ($1 < $2) ? $1 : $2}')
  done
  echo "$b"
}
size() { stat -c %s "$1"; }

echo "4000 x 3000 RGB to PNG          seconds     bytes"
row() { printf "%-30s %7s %10s\n" "$1" "$2" "$3"; }
for level in default 0 6 9; do
  opt=(); [ "$level" = default ] || opt=(--png-level "$level")
  t=$(best "$tifsrc" convert "${opt[@]}" "$work/picture.tif" -o "$work/t.png")
  row "tifsrc convert ${opt[*]:-(level 1)}" "$t" "$(size "$work/t.png")"
done
t=$(best vips copy "$work/picture.tif" "$work/v.png")
row "vips copy (defaults)" "$t" "$(size "$work/v.png")"
t=$(best convert-im6.q16 "$work/picture.tif" "$work/m.png")
row "ImageMagick convert" "$t" "$(size "$work/m.png")"

# The same pixels?  ImageMagick counts the pixels that differ.
same() { compare-im6.q16 -metric AE "$1" "$2" null: 2>&1 || true; }

echo
echo "to PDF                              tifsrc   img2pdf  tiff2pdf   (bytes; pixels differing from tifsrc's PNG)"
for page in letter-204x196-g4-1strip.tif letter-300-g4-1strip.tif letter-300-grey8-lzw2-1strip.tif picture-rgb24-none-16rows.tif picture-palette8-none-16rows.tif; do
  in=$inputs/$page
  "$tifsrc" convert "$in" -o "$work/ref.png"
  "$tifsrc" convert "$in" -o "$work/t.pdf"
  img2pdf "$in" -o "$work/i.pdf" 2>/dev/null || rm -f "$work/i.pdf"
  tiff2pdf -o "$work/f.pdf" "$in" 2>/dev/null || rm -f "$work/f.pdf"
  line=$(printf "%-34s" "$page")
  for pdf in t i f; do
    if [ -f "$work/$pdf.pdf" ]; then
      rm -f "$work"/x-*.png
      pdfimages -png "$work/$pdf.pdf" "$work/x"
      line+=$(printf " %9s (%s)" "$(size "$work/$pdf.pdf")" "$(same "$work/ref.png" "$work/x-000.png")")
    else
      line+=$(printf " %9s" "failed")
    fi
  done
  echo "$line"
done

#!/usr/bin/env bash
# Makes samples/sample.tif, the bundled five-page document, with libtiff's
# tools (libtiff-tools) from pictures drawn here:
#   1  a bi-level page, uncompressed (white is zero)
#   2  an 8-bit grey page, uncompressed
#   3  an 8-bit palette page (tiffmedian), uncompressed
#   4  an RGB page, PackBits
#   5  a bi-level fax page, CCITT Group 4 (tiffcp -c g4), 204 x 196 pixels per inch
# The output depends on nothing but the script and libtiff's tools.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/sample.tif}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import math, sys
work = sys.argv[1]

def pbm(path, w, h, black):
    # P4: 1 = black, rows padded to whole bytes.
    rows = bytearray()
    for y in range(h):
        byte, n = 0, 0
        for x in range(w):
            byte = byte << 1 | (1 if black(x, y) else 0)
            n += 1
            if n == 8:
                rows.append(byte); byte, n = 0, 0
        if n:
            rows.append(byte << (8 - n))
    open(path, "wb").write(b"P4\n%d %d\n" % (w, h) + bytes(rows))

def pnm(path, w, h, magic, pixel):
    data = bytearray()
    for y in range(h):
        for x in range(w):
            data += bytes(pixel(x, y))
    open(path, "wb").write(b"%s\n%d %d\n255\n" % (magic, w, h) + bytes(data))

def page(w, h, margin, line, seed):
    # A frame, a heading, lines of "words" and a ring: enough to look like a page.
    def black(x, y):
        if margin <= x < w - margin and y in (margin, margin + 1, h - margin - 1, h - margin - 2):
            return True
        if margin <= y < h - margin and x in (margin, margin + 1, w - margin - 1, w - margin - 2):
            return True
        cx, cy, r = w * 3 // 4, margin * 4, margin * 2
        d = math.hypot(x - cx, y - cy)
        if r - 3 <= d <= r:
            return True
        top = margin * 2
        if top <= y < top + line and 2 * margin <= x < w // 2:
            return True  # the heading
        row = (y - margin * 7) // (line * 2)
        if y >= margin * 7 and (y - margin * 7) % (line * 2) < line and y < h - 2 * margin:
            col = x - 2 * margin
            if 0 <= col < w - 4 * margin:
                word = (col // (line * 5) * 7 + row * 13 + seed) % 11
                in_word = col % (line * 5) < line * (2 + word % 3)
                last = (row * 5 + seed) % 4 == 0 and col > (w - 4 * margin) * 2 // 3
                return in_word and not last
        return False
    return black

pbm(f"{work}/bilevel.pbm", 320, 240, page(320, 240, 12, 6, 1))
pbm(f"{work}/fax.pbm", 1728, 1100, page(1728, 1100, 60, 18, 4))
pnm(f"{work}/grey.pgm", 200, 150, b"P5",
    lambda x, y: [int(255 * (0.5 + 0.5 * math.sin(x / 17.0) * math.cos(y / 11.0)))])
def colours(x, y):
    # Flat shapes, which PackBits codes well.
    if (x - 70) ** 2 + (y - 60) ** 2 < 45 ** 2:
        return (220, 40, 40)
    if 140 <= x < 220 and 20 <= y < 100:
        return (40, 90, 200)
    if y > 110:
        return (40, 160, 60) if (x // 20) % 2 else (240, 200, 40)
    return (250, 250, 250)  # equal bytes: long PackBits runs
pnm(f"{work}/rgb.ppm", 240, 130, b"P6", colours)
def photo(x, y):
    return (int(128 + 127 * math.sin(x / 13.0)), int(128 + 127 * math.sin(y / 9.0)), int(128 + 127 * math.cos((x + y) / 21.0)))
pnm(f"{work}/photo.ppm", 160, 120, b"P6", photo)
PY

ppm2tiff -c none -R 100 "$work/bilevel.pbm" "$work/1.tif"
ppm2tiff -c none -R 72 "$work/grey.pgm" "$work/2.tif"
ppm2tiff -c none -R 72 "$work/photo.ppm" "$work/photo.tif"
tiffmedian -c none "$work/photo.tif" "$work/3.tif"
ppm2tiff -c packbits -R 96 "$work/rgb.ppm" "$work/4.tif"
ppm2tiff -c none "$work/fax.pbm" "$work/fax.tif"
tiffcp -c g4 "$work/fax.tif" "$work/5.tif"
tiffset -s 282 204 "$work/5.tif"
tiffset -s 283 196 "$work/5.tif"
tiffset -s 296 2 "$work/5.tif"
rm -f "$out"
tiffcp "$work/1.tif" "$work/2.tif" "$work/3.tif" "$work/4.tif" "$work/5.tif" "$out"
echo "wrote $out"

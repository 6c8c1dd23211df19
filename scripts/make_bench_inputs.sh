#!/usr/bin/env bash
# Makes the benchmark's pages: a text-heavy A4 business letter, written here
# as PostScript and rendered by Ghostscript as Group 4, Group 3 (one- and
# two-dimensional), modified Huffman and PackBits pages at 204x196 and 300
# dpi, in one strip and in many, with uncompressed, Deflate and LZW copies
# made by tiffcp, and as an 8-bit grey scan in LZW with and without the
# predictor, and in JPEG; and the generated pictures (random runs, photograph-like grey
# and RGB) written by tifsrc_bench_pictures, with Deflate (predictor 2),
# LZW (with and without the predictor), JPEG (YCbCr 2x2 in strips and in
# tiles of 256, RGB) and tiled copies by tiffcp.  With OLD_JPEG_TOOL
# (tifsrc_bench_old_jpeg_pages), the letter rendered in colour at 400 dpi
# on a letter-size page (3424x4416) as old-style JPEG pages, in old-jpeg/.
#
#   scripts/make_bench_inputs.sh OUTPUT_DIR PICTURES_TOOL [OLD_JPEG_TOOL]
set -euo pipefail

if [ $# -ne 2 ] && [ $# -ne 3 ]; then
  echo "usage: $0 OUTPUT_DIR PICTURES_TOOL [OLD_JPEG_TOOL]" >&2
  exit 2
fi
out=$1
pictures=$2
old_jpeg=${3:-}
for tool in gs tiffcp; do
  command -v "$tool" >/dev/null || { echo "make_bench_inputs: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${out%/}.tmp.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/letter.ps" <<'EOF'
%!PS-Adobe-3.0
%%BoundingBox: 0 0 595 842
%%Pages: 1
%%EndComments
/lm 56 def /rm 539 def
/F { findfont exch scalefont setfont } bind def
/nl { lm currentpoint exch pop lead sub moveto } bind def
% (text) para: shows the text word by word, wrapping at the right margin
/para {
  { ( ) search
    { exch pop
      dup stringwidth pop currentpoint pop add rm gt { nl } if
      show ( ) show }
    { dup stringwidth pop currentpoint pop add rm gt { nl } if show exit } ifelse
  } loop nl
} bind def
/body (We refer to your enquiry of last month concerning the delivery of the replacement parts and the revised terms of the service agreement. Having reviewed the figures with our accounts department, we are pleased to confirm that the quantities listed below can be shipped from our central warehouse within ten working days of receipt of your written order. Prices are quoted net, exclusive of value added tax, and remain valid until the end of the current quarter. Payment is due within thirty days of the invoice date; a discount of two per cent applies to settlement within ten days. Please note that the warranty period for the units of the new series has been extended to thirty six months, provided that the annual inspection is carried out by an authorised technician.) def
/body2 (Should you require any further information regarding the technical data, the installation schedule or the training of your staff, our customer service team will be glad to assist you. We would also draw your attention to the enclosed brochure, which describes the maintenance packages available from the first of next month, and to the revised conditions of carriage that take effect on the same date.) def

% letterhead with a grey logo box (halftoned on a bi-level page)
0 setgray 56 770 483 3 rectfill
0.6 setgray 56 785 40 40 rectfill 0 setgray 56 785 40 40 rectstroke
20 /Helvetica-Bold F 106 800 moveto (NORTHFIELD PRECISION ENGINEERING LTD) show
8 /Helvetica F 106 788 moveto (Unit 14, Riverside Industrial Estate  -  Telephone 01632 960 418  -  Fax 01632 960 419  -  Registered in England No. 04711523) show
% address block and references
/lead 13 def
11 /Times-Roman F lm 740 moveto
(Mrs. A. Hargreaves) show nl (Purchasing Manager) show nl (Carrow & Pilkington Holdings plc) show nl (27 Market Street) show nl (Westbury WB4 7QT) show nl
9 /Courier F 380 740 moveto (Our ref.:  NPE/SA/2291-B) show 380 729 moveto (Your ref.: CP/PUR/0433) show 380 718 moveto (Date:      14 March 2025) show
12 /Times-Bold F lm 650 moveto (Re: Service agreement No. 7731 and delivery of replacement parts) show
1 setlinewidth lm 646 moveto rm 646 lineto stroke
11 /Times-Roman F /lead 13.2 def lm 628 moveto (Dear Mrs. Hargreaves,) show nl nl
body para nl
10.5 /Times-Italic F body2 para nl
% table with rules and boxes
/ty currentpoint exch pop def
0.5 setlinewidth
lm ty 12 sub 483 -150 rectstroke
0.9 setgray lm ty 12 sub 483 -16 rectfill 0 setgray
lm ty 28 sub moveto rm ty 28 sub lineto stroke
[ 110 310 370 430 ] { dup ty 12 sub moveto ty 162 sub lineto stroke } forall
9 /Helvetica-Bold F
[ [(Item no.) 60] [(Description) 114] [(Qty) 314] [(Unit) 374] [(Amount) 434] ]
{ aload pop ty 24 sub moveto show } forall
9 /Helvetica F
/row ty 40 sub def
[ [(A-1041) (Bearing housing, cast steel, machined) (12) (48.50) (582.00)]
  [(A-1042) (Shaft seal kit, nitrile, 40 mm) (24) (6.75) (162.00)]
  [(B-2210) (Drive belt, reinforced, 1250 mm) (8) (22.10) (176.80)]
  [(B-2215) (Tensioner pulley assembly) (8) (31.40) (251.20)]
  [(C-0307) (Control board, revision F, tested) (2) (412.00) (824.00)]
  [(C-0311) (Sensor cable set, shielded, 3 m) (6) (18.90) (113.40)]
  [(D-5520) (Lubricant, synthetic, 5 l canister) (10) (27.35) (273.50)]
  [(E-0099) (Inspection and commissioning, per visit) (1) (380.00) (380.00)] ]
{ aload pop
  434 row moveto show 374 row moveto show 314 row moveto show 114 row moveto show 60 row moveto show
  0.2 setlinewidth lm row 4 sub moveto rm row 4 sub lineto stroke
  /row row 14.6 sub def } forall
lm ty 176 sub moveto
11 /Times-Roman F /lead 13.2 def
(The total of the order amounts to 2,762.90 pounds net. Delivery is free of charge for orders above 1,500.00 pounds. We look forward to receiving your order and to continuing our long and valued business relationship.) para nl
(Yours sincerely,) show nl nl nl
11 /Times-Bold F (J. R. Whitcombe) show nl 10 /Times-Roman F (Head of Customer Contracts) show nl nl
8 /Courier F (Encl.: price list 2025/1, brochure "Maintenance packages", conditions of carriage) show nl nl
6.8 /Times-Roman F /lead 8.2 def body para body2 para
% footer in three columns
0.5 setlinewidth lm 60 moveto rm 60 lineto stroke
6.5 /Helvetica F
[ [lm (Directors: P. Northfield, S. Okafor, R. Lindqvist) (VAT registration GB 318 4471 90) (Registered office as above)]
  [220 (Bankers: Western Counties Bank plc) (Sort code 60-14-22, account 88412907) (IBAN GB29 WCBK 6014 2288 4129 07)]
  [390 (ISO 9001:2015 certificate No. Q 45120) (All orders are subject to our general) (terms and conditions of sale, 2024 edition)] ]
{ aload pop /c3 exch def /c2 exch def /c1 exch def /cx exch def
  cx 50 moveto c1 show cx 42 moveto c2 show cx 34 moveto c3 show } forall
showpage
%%EOF
EOF

render() { # device resolution max-strip-size output
  gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=a4 -dFIXEDMEDIA -sDEVICE="$1" -r"$2" \
     -dMaxStripSize="$3" -sOutputFile="$4" "$work/letter.ps"
}

# input output-stem coding: tiffcp's LZW copies, one strip and tiffcp's
# default strips (8 KiB of pixels).
lzw() {
  tiffcp -c "$3" -r 1000000 "$1" "$2-1strip.tif"
  tiffcp -c "$3" "$1" "$2-strips.tif"
}

# One strip per page, and strips of at most 8 KiB of pixels (Ghostscript's
# default: 19 to 38 rows).
for res in 204x196 300; do
  for pair in tiffg4:g4 tiffg3:g3 tiffg32d:g32d tiffcrle:mh tiffpack:packbits; do
    device=${pair%%:*} name=${pair##*:}
    render "$device" "$res" 0 "$work/letter-$res-$name-1strip.tif"
    render "$device" "$res" 8192 "$work/letter-$res-$name-strips.tif"
  done
  tiffcp -c none "$work/letter-$res-g4-1strip.tif" "$work/letter-$res-none-1strip.tif"
  tiffcp -c none -r 32 "$work/letter-$res-g4-1strip.tif" "$work/letter-$res-none-strips.tif"
  tiffcp -c zip "$work/letter-$res-none-1strip.tif" "$work/letter-$res-deflate-strips.tif"
  tiffcp -c zip -r 1000000 "$work/letter-$res-none-1strip.tif" "$work/letter-$res-deflate-1strip.tif"
  lzw "$work/letter-$res-none-1strip.tif" "$work/letter-$res-lzw" lzw
done
# The letter as a grey scan at 300 dpi, LZW with and without the predictor.
render tiffgray 300 0 "$work/grey.tif"
lzw "$work/grey.tif" "$work/letter-300-grey8-lzw" lzw
lzw "$work/grey.tif" "$work/letter-300-grey8-lzw2" lzw:2
tiffcp -c jpeg -r 16 "$work/grey.tif" "$work/letter-300-grey8-jpeg-strips.tif"
# The old-style JPEG pages (compression 6), which no encoder writes any
# more: the letter as a colour scanner at 400 dpi would see it, on a letter
# page (scaled to fit), in the forms scanners and imaging programs wrote.
if [ -n "$old_jpeg" ]; then
  mkdir "$work/old-jpeg"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r400 -g3424x4416 -dFIXEDMEDIA -sOutputFile="$work/scan.ppm" \
    -c "<</Install {0.944 0.944 scale}>> setpagedevice" -f "$work/letter.ps"
  "$old_jpeg" "$work/old-jpeg" "$work/scan.ppm"
  rm "$work/scan.ppm"
fi

rm "$work/letter.ps" "$work/grey.tif"

"$pictures" "$work"
# Deflate pictures with the horizontal predictor, as writers store photographs.
for picture in grey8 rgb24; do
  tiffcp -c zip:2 "$work/photo-$picture-none-strips.tif" "$work/photo-$picture-deflate-strips.tif"
  tiffcp -c zip:2 -r 1000000 "$work/photo-$picture-none-strips.tif" "$work/photo-$picture-deflate-1strip.tif"
done
# Deflate without the predictor, and 16-bit pictures with and without it.
for picture in grey8 rgb24 grey16 rgb48; do
  tiffcp -c zip "$work/photo-$picture-none-strips.tif" "$work/photo-$picture-deflate0-strips.tif"
done
for picture in grey16 rgb48; do
  tiffcp -c zip:2 "$work/photo-$picture-none-strips.tif" "$work/photo-$picture-deflate-strips.tif"
done
# Mirrored pages (orientation 2: right to left; 3: right to left, bottom
# up), each beside its unmirrored twin.
for pair in grey8-packbits-strips:2 grey8-packbits-strips:3 grey8-none-strips:2 rgb24-none-strips:2 \
            rgb24-packbits-strips:3 rgb24-deflate-strips:2; do
  page=${pair%:*} orientation=${pair##*:}
  cp "$work/photo-$page.tif" "$work/photo-$page-orient$orientation.tif"
  tiffset -s 274 "$orientation" "$work/photo-$page-orient$orientation.tif"
done
# The photographs in LZW, with and without the predictor.
for kind in grey8 rgb24; do
  lzw "$work/photo-$kind-none-strips.tif" "$work/photo-$kind-lzw" lzw
  lzw "$work/photo-$kind-none-strips.tif" "$work/photo-$kind-lzw2" lzw:2
done

# The RGB photograph in JPEG: YCbCr 2x2 (libtiff's default) in strips of 16
# rows and in tiles of 256, and RGB in strips.
photo=$work/photo-rgb24-none-strips.tif
tiffcp -c jpeg -r 16 "$photo" "$work/photo-rgb24-jpeg-strips.tif"
tiffcp -c jpeg -t -w 256 -l 256 "$photo" "$work/photo-rgb24-jpeg-tiles256.tif"
tiffcp -c jpeg:r -r 16 "$photo" "$work/photo-rgb24-jpegrgb-strips.tif"

# Tiled copies by tiffcp: tiles of 256 and of 64 of the pictures,
# uncompressed, PackBits, and Deflate and LZW with the predictor; the 300
# dpi letter in Group 4 and Group 3 tiles of 256.
for picture in grey8 rgb24; do
  for tile in 256 64; do
    for pair in none:none packbits:packbits zip:2:deflate lzw:2:lzw2; do
      codec=${pair%:*} name=${pair##*:}
      tiffcp -t -w "$tile" -l "$tile" -c "$codec" "$work/photo-$picture-none-strips.tif" \
        "$work/photo-$picture-$name-tiles$tile.tif"
    done
  done
done
for tile in 256 64; do
  tiffcp -t -w "$tile" -l "$tile" -c zip:2 "$work/photo-rgb48-none-strips.tif" "$work/photo-rgb48-deflate-tiles$tile.tif"
done
for pair in g4:g4 g3:g3; do
  tiffcp -t -w 256 -l 256 -c "${pair%%:*}" "$work/letter-300-none-1strip.tif" "$work/letter-300-${pair##*:}-tiles256.tif"
done

# The same pages in two further forms, for tifsrc_bench_forms: BigTIFF
# copies (tiffcp -8) and copies that say the page is turned a quarter
# (orientation 6), of a fax letter, a grey and an RGB picture, in strips and
# in tiles.
mkdir "$work/bigtiff" "$work/turned"
for page in letter-204x196-g4-strips letter-300-g4-1strip letter-300-lzw-strips letter-300-none-strips \
    photo-grey8-deflate-strips photo-grey8-none-strips photo-rgb24-lzw2-strips photo-rgb24-none-tiles256 \
    photo-grey8-deflate-tiles64; do
  tiffcp -8 "$work/$page.tif" "$work/bigtiff/$page.tif"
  cp "$work/$page.tif" "$work/turned/$page.tif"
  tiffset -s 274 6 "$work/turned/$page.tif"
done

# Three of them as BigTIFF among the pages, for the ratios beside libtiff.
for page in letter-300-g4-1strip photo-rgb24-lzw2-strips photo-grey8-deflate-tiles64; do
  cp "$work/bigtiff/$page.tif" "$work/$page-bigtiff.tif"
done

rm -rf "$out"
chmod 755 "$work"
mv "$work" "$out"
trap - EXIT
echo "make_bench_inputs: $(find "$out" -maxdepth 1 -name "*.tif" | wc -l) pages in $out"

#!/bin/sh
# The host example on a file whose middle page is the corpus's LogLuv page
# (compression 34676), put between two pages of the sample by tiffcp.
#
#   corpus_middle.sh HOST SAMPLE LOGLUV WORKDIR
set -eu
host=$1 sample=$2 logluv=$3 work=$4
mkdir -p "$work"
out=$work/corpus-middle.tif
rm -f "$out"
tiffcp "$sample,0" "$logluv" "$sample,1" "$out"
exec "$host" "$out" 3 2

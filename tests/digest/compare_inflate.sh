#!/usr/bin/env bash
# Walks the same files through two builds of the plug-in that differ only in
# their inflate back-end and requires the same digest from both.
#   compare_inflate.sh DIGEST_HOST ISAL_PLUGIN ZLIB_PLUGIN WORK_DIR INPUTS...
set -euo pipefail
digest=$1 isal=$2 zlib=$3 work=$4
shift 4
mkdir -p "$work"
"$digest" --plugin "$isal" --out "$work/isal.txt" "$@"
"$digest" --plugin "$zlib" --out "$work/zlib.txt" "$@"
deflate=$(grep -c -i -E 'deflate|zip' "$work/isal.txt" || true)
if ! cmp -s "$work/isal.txt" "$work/zlib.txt"; then
  echo "the ISA-L and zlib builds deliver differently:"
  diff "$work/isal.txt" "$work/zlib.txt" | head -n 40
  exit 1
fi
echo "same digest from both inflate back-ends ($(wc -l <"$work/isal.txt") lines, $deflate naming Deflate)"

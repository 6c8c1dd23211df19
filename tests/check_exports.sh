#!/usr/bin/env bash
# The plug-in exports exactly startSrcTIF, getTIFobject and shutDownTIFsrc,
# and needs nothing from outside but the C library's memory functions, ceil
# and strnlen (ISA-L's inflate, on 64-bit Linux, bounds a gzip header's name
# with it; the plug-in never asks it for gzip).
set -euo pipefail
lib=$1
exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRW]$/ {print $3}' | sort | tr '\n' ' ')
want="getTIFobject shutDownTIFsrc startSrcTIF "
if [ "$exports" != "$want" ]; then
  echo "exports: '$exports', want '$want'"; exit 1
fi
imports=$(nm -D --undefined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' \
  | grep -v -E '^(__cxa_finalize|__gmon_start__|_ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable)$' \
  | grep -v -E '^(memcpy|memmove|memset|memcmp|ceil|strnlen|__stack_chk_fail|__memcpy_chk|__memset_chk|__memmove_chk)$' || true)
if [ -n "$imports" ]; then
  echo "unexpected imports: $imports"; exit 1
fi
echo "exports ok: $exports"

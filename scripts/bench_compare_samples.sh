#!/usr/bin/env bash
# The wider sample formats' bench (bench/sample_formats.cpp) of this tree
# against an older commit's, as scripts/bench_compare.sh does for the
# pages' bench: builds both (Release), runs them in turn, round after
# round, so that a busy machine slows both alike, and prints per page the
# ratio to libtiff plus the mapping in each tree and the new / old speed of
# tifsrc itself (medians of the rounds; each run is the best of 5).
#
#   scripts/bench_compare_samples.sh OLD_REV [ROUNDS [PAGE_REGEX]]
#   (default 5 rounds, every page; TIFSRC_BENCH_BUILD=dir: this tree's build)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ]; then
  echo "usage: $0 OLD_REV [ROUNDS [PAGE_REGEX]]" >&2
  exit 2
fi
old_rev=$1
rounds=${2:-5}
pages=${3:-.*}

./scripts/setup.sh
jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4 # the machine is shared
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build=${TIFSRC_BENCH_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTIFSRC_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target tifsrc_bench_samples >/dev/null
mkdir "$work/old"
git archive "$old_rev" | tar -x -C "$work/old"
# The libraries built once for this tree serve the old one too.
[ -d build-deps ] && cp -a build-deps "$work/old/"
cmake -S "$work/old" -B "$work/old-build" -DCMAKE_BUILD_TYPE=Release -DTIFSRC_TESTS=OFF -DTIFSRC_BENCH=ON >/dev/null
cmake --build "$work/old-build" -j "$jobs" --target tifsrc_bench_samples >/dev/null

# One run: "tree page tifsrc-Mpx/s ratio" lines (page names without spaces).
run() { # tree binary
  "$2" 5 | awk -F'|' -v tree="$1" -v pages="$pages" 'NF > 6 && $2 !~ /page|---/ {
      name = $2; gsub(/^ +| +$/, "", name); if (name !~ pages) next
      gsub(/ /, "_", name); gsub(/ /, "", $3); gsub(/ /, "", $5); print tree, name, $3, $5 }'
}
for r in $(seq 1 "$rounds"); do
  echo "bench_compare_samples: round $r of $rounds" >&2
  run old "$work/old-build/bench/tifsrc_bench_samples" >>"$work/runs"
  run new "$build/bench/tifsrc_bench_samples" >>"$work/runs"
done

echo "| page | ratio, $old_rev | ratio, this tree | tifsrc new / old |"
echo "|---|--:|--:|--:|"
awk '
  function median(list,   a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { if (!($2 in seen)) { seen[$2] = 1; order[++count] = $2 }
    speed[$1, $2] = speed[$1, $2] " " $3; ratio[$1, $2] = ratio[$1, $2] " " $4 }
  END {
    for (k = 1; k <= count; ++k) {
      p = order[k]; o = median(speed["old", p]); n = median(speed["new", p])
      if (o <= 0 || n <= 0) continue
      name = p; gsub(/_/, " ", name)
      printf "| %s | %.2f | %.2f | %.2f |\n", name, median(ratio["old", p]), median(ratio["new", p]), n / o
    }
  }' "$work/runs"

#!/usr/bin/env bash
# This tree's speed against an older commit's: builds both trees' benchmark
# (Release), makes the pages once, then runs the paired loops of the two
# builds in turn, round after round, on the same pages, so that a busy
# machine slows both alike.  Prints per page tifsrc's ratio to libtiff in
# each tree (the median of the rounds) and new / old, and the geometric mean
# of new / old per codec (tiled pages as one class).
#
#   scripts/bench_compare.sh OLD_REV [ROUNDS [PAGE_REGEX]]
#   (default 5 rounds, every page; TIFSRC_BENCH_BUILD=dir: this tree's build;
#   TIFSRC_JOBS=n: build jobs)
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
jobs=${TIFSRC_JOBS:-$(nproc)}; [ "$jobs" -gt 8 ] && jobs=8 # the machine is shared
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build=${TIFSRC_BENCH_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTIFSRC_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target tifsrc_bench tifsrc_bench_pictures >/dev/null
mkdir "$work/old"
git archive "$old_rev" | tar -x -C "$work/old"
cmake -S "$work/old" -B "$work/old-build" -DCMAKE_BUILD_TYPE=Release -DTIFSRC_TESTS=OFF -DTIFSRC_BENCH=ON >/dev/null
cmake --build "$work/old-build" -j "$jobs" --target tifsrc_bench >/dev/null

inputs=$build/bench-inputs
recipe=$(cat scripts/make_bench_inputs.sh bench/make_pictures.cpp | sha256sum | cut -d' ' -f1)
if [ "$(cat "$inputs/.recipe" 2>/dev/null)" != "$recipe" ]; then
  scripts/make_bench_inputs.sh "$inputs" "$build/bench/tifsrc_bench_pictures"
  echo "$recipe" >"$inputs/.recipe"
fi

# One run: "tree page codec ratio" lines from the benchmark's table.
run() { # tree binary
  "$2" --benchmark_filter="^paired/($pages)/" --benchmark_repetitions=3 --benchmark_min_time=0.2 \
    --skip_memory "$inputs" 2>/dev/null |
    awk -F'|' -v tree="$1" '/^\| [a-z]/ && $2 !~ /page/ {
      gsub(/ /, "", $2); gsub(/ /, "", $3); gsub(/ /, "", $9); print tree, $2, $3, $9 }'
}
for r in $(seq 1 "$rounds"); do
  echo "bench_compare: round $r of $rounds" >&2
  run old "$work/old-build/bench/tifsrc_bench" >>"$work/runs"
  run new "$build/bench/tifsrc_bench" >>"$work/runs"
done

sort "$work/runs" | awk -v pagesOut="$work/pages" -v classesOut="$work/classes" '
  function median(list,   a, n, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { key = $2; codec[key] = ($2 ~ /tiles/ ? "tiles" : $3); v[$1, key] = v[$1, key] " " $4; pages[key] = 1 }
  END {
    for (p in pages) {
      o = median(v["old", p]); n = median(v["new", p])
      if (o <= 0 || n <= 0) continue
      printf "| %s | %s | %.2f | %.2f | %.3f |\n", codec[p], p, o, n, n / o >pagesOut
      sum[codec[p]] += log(n / o); count[codec[p]]++
    }
    for (c in count) printf "| %s | %d | %.3f |\n", c, count[c], exp(sum[c] / count[c]) >classesOut
  }'
echo "| codec | page | ratio, $old_rev | ratio, this tree | new / old |"
echo "|---|---|--:|--:|--:|"
sort "$work/pages"
echo
echo "| class | pages | geometric mean of new / old |"
echo "|---|--:|--:|"
sort "$work/classes"

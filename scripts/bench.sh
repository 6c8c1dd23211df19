#!/usr/bin/env bash
# Speed and memory of tifsrc beside libtiff: builds the Release tree, makes
# the benchmark pages when they are missing or their recipe changed, runs
# the benchmark and prints the table.  Arguments go to Google Benchmark,
# e.g. --benchmark_filter=g4 or --benchmark_repetitions=5; --skip_memory
# leaves out the memory pass and the pixel check.
#
#   scripts/bench.sh [benchmark flags]      (TIFSRC_BENCH_BUILD=dir: build tree, default build)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build=${TIFSRC_BENCH_BUILD:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTIFSRC_BENCH=ON >/dev/null
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8 # the machine is shared
cmake --build "$build" -j "$jobs" --target tifsrc_bench tifsrc_bench_forms tifsrc_bench_pictures tifsrc_bench_samples \
  tifsrc_bench_old_jpeg_scan tifsrc_bench_old_jpeg_pages >/dev/null

# The pages are remade whenever the script or the picture generator changes.
inputs=$build/bench-inputs
recipe=$(cat scripts/make_bench_inputs.sh bench/make_pictures.cpp bench/make_old_jpeg_pages.cpp \
  tests/support/old_jpeg_writer.cpp | sha256sum | cut -d' ' -f1)
if [ "$(cat "$inputs/.recipe" 2>/dev/null)" != "$recipe" ]; then
  scripts/make_bench_inputs.sh "$inputs" "$build/bench/tifsrc_bench_pictures" "$build/bench/tifsrc_bench_old_jpeg_pages"
  echo "$recipe" >"$inputs/.recipe"
fi

# Three runs of each loop, interleaved page by page; the table takes the
# median, so that a busy machine moves both readers alike.  Later flags win.
"$build/bench/tifsrc_bench" --benchmark_repetitions=3 --benchmark_min_time=0.2 "$@" "$inputs"
# The same pages as BigTIFF and turned a quarter, beside the plain pages.
"$build/bench/tifsrc_bench_forms" --benchmark_min_time=0.2 "$inputs"

# The wider sample formats beside libtiff plus the same mapping, and the
# floating-point first pass (pictures made by the benchmark itself).
"$build/bench/tifsrc_bench_samples" 11
# The old-style JPEG pages beside libtiff's RGBA interface.
"$build/bench/tifsrc_bench_old_jpeg_scan" "$inputs"

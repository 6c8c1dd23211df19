#!/usr/bin/env bash
# The main job in one command: installs what is missing (the compiler, CMake,
# make, pkg-config and libpng; nothing for the tests), builds the plug-in and
# the CLI without tests and benchmarks, and runs the CLI on the bundled
# five-page sample, writing its pages as PNGs into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

./scripts/setup.sh demo
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTIFSRC_TESTS=OFF -DTIFSRC_BENCH=OFF
cmake --build build -j "$jobs"

echo
echo "== build/tifsrc info samples/sample.tif"
build/tifsrc info samples/sample.tif
echo
echo "== build/tifsrc convert samples/sample.tif -o 'out/%s-%d.png'"
mkdir -p out
build/tifsrc convert samples/sample.tif -o 'out/%s-%d.png'
echo
echo "The pages are in $(pwd)/out/:"
ls -1 out/sample-*.png

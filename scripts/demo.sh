#!/usr/bin/env bash
# The main job in one command: installs what is missing, builds, and runs the
# command-line host on the bundled five-page sample, writing its pages as PNGs
# into out/.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"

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

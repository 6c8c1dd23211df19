#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds (64-bit, 32-bit,
# Windows DLL), runs every test and the fuzzing smoke run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

./scripts/setup.sh

echo "== 64-bit build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTIFSRC_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== 32-bit build and unit tests"
cmake -S . -B build-m32 -DCMAKE_BUILD_TYPE=Release -DTIFSRC_WERROR=ON -DTIFSRC_M32=ON >/dev/null
cmake --build build-m32 -j "$jobs"
ctest --test-dir build-m32 --output-on-failure -j "$jobs"

echo "== 32-bit Windows DLL, compared with both Linux builds under Wine"
./scripts/test_windows.sh

echo "== fuzzing smoke run (sanitizers)"
./scripts/fuzz_smoke.sh

echo "all test stages passed"

#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds (64-bit, 32-bit,
# Windows DLL), runs every test and the fuzzing smoke run.
#
# CTest's output is cut short (scripts/ctest_brief.awk): progress, every test
# that did not pass with its output, and the summary; the whole of it is in
# BUILD/ctest.log.  Without ../shared/corpus the tests that need it are
# skipped; under CI (CI=true) they fail.
set -euo pipefail
cd "$(dirname "$0")/.."
# At most 8 jobs: the machines are shared.
export TIFSRC_JOBS=${TIFSRC_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
jobs=$TIFSRC_JOBS

./scripts/setup.sh

if [ ! -d ../shared/corpus ]; then
  if [ "${CI:-}" = true ]; then
    echo "test: ../shared/corpus is absent: under CI the tests that need it fail"
  else
    echo "test: ../shared/corpus is absent: the tests that need it are skipped"
  fi
fi

tests() { # build directory
  ctest --test-dir "$1" --output-on-failure -j "$jobs" 2>&1 | tee "$1/ctest.log" | awk -f scripts/ctest_brief.awk
}

echo "== 64-bit build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTIFSRC_WERROR=ON -DTIFSRC_TESTS=ON -DTIFSRC_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
tests build

echo "== 32-bit build and unit tests"
cmake -S . -B build-m32 -DCMAKE_BUILD_TYPE=Release -DTIFSRC_WERROR=ON -DTIFSRC_TESTS=ON -DTIFSRC_M32=ON >/dev/null
cmake --build build-m32 -j "$jobs"
tests build-m32

echo "== 32-bit Windows DLL, compared with both Linux builds under Wine"
./scripts/test_windows.sh

echo "== fuzzing smoke run (sanitizers)"
./scripts/fuzz_smoke.sh

echo "all test stages passed"

#!/usr/bin/env bash
# Builds the fuzz target with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs it for about two minutes from the seed corpus on a few cores.  A
# crash, a leak, a timeout, running out of memory or any sanitizer report
# fails the script (the input is left in the artifact directory it names).
# The per-input timeout leaves room for slow sanitized inputs on a busy or
# small machine: garbage fax rows are bounded but cost up to ~100 bytes of
# input per pixel; a hang still fails the run.  Slow units are reported from
# the same limit (libFuzzer's default of 10 s would fail such inputs).
#   TIFSRC_FUZZ_SECONDS (120), TIFSRC_FUZZ_JOBS (4, fewer on a smaller machine), TIFSRC_FUZZ_BUILD (build-fuzz),
#   TIFSRC_SEED_BUILD (build: the ordinary build whose test programs write seeds)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TIFSRC_FUZZ_BUILD:-build-fuzz}"
seconds="${TIFSRC_FUZZ_SECONDS:-120}"
jobs="${TIFSRC_FUZZ_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}"

# The fuzz build stands on its own (fuzz/CMakeLists.txt): the plug-in, the
# reference host and the target, nothing else.
CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${TIFSRC_JOBS:-$(nproc)}" --target tifsrc_fuzz_contract
# The seed makers come from the ordinary build; without them the corpus alone
# still makes a run on a developer's machine, but CI (CI=true) stops.
seedbuild="${TIFSRC_SEED_BUILD:-build}"
if ! { [ -f "$seedbuild/CMakeCache.txt" ] || cmake -S . -B "$seedbuild" -DCMAKE_BUILD_TYPE=Release >/dev/null; } ||
  ! cmake --build "$seedbuild" -j "${TIFSRC_JOBS:-$(nproc)}" --target tifsrc_seed_pictures tifsrc_digest_fixtures \
    >"$seedbuild/seed-makers.log" 2>&1; then
  if [ "${CI:-}" = true ]; then
    tail -40 "$seedbuild/seed-makers.log" >&2 || true
    echo "fuzz_smoke: FAILED: the seed makers did not build, and CI (CI=true) needs their seeds" >&2
    exit 1
  fi
  echo "fuzz_smoke: seed makers not built; seeding from the corpus only" >&2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work/seeds" "$work/corpus"' EXIT
mkdir -p "$work/seeds" "$work/corpus" "$work/artifacts"
fuzz/make_seeds.sh "$seedbuild" "$work/seeds"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
"$build/tifsrc_fuzz_contract" -fork="$jobs" -max_total_time="$seconds" -timeout=60 -report_slow_units=60 -rss_limit_mb=2048 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" "$work/seeds" \
  >"$work/fuzz.log" 2>&1 || status=$?
tail -n 25 "$work/fuzz.log"
# The tail of a crash is its stack's outer frames; its first lines name the fault.
grep -m 8 -E "runtime error|ERROR: |SUMMARY: |tifsrc fuzz: " "$work/fuzz.log" || true
found="$(ls "$work/artifacts")"
if [ "$status" -ne 0 ] || [ -n "$found" ]; then
  echo "fuzz_smoke: FAILED (exit $status); inputs and log in $work:" >&2
  echo "$found" >&2
  exit 1
fi
rm -rf "$work"
echo "fuzz_smoke: passed"

#!/usr/bin/env bash
# The repo's table of T.4 code words holds the same lines as the shared one,
# in any order; exit 77 (skipped) when the shared table is absent, unless
# under CI (CI=true), which needs it.
#   check_t4_table.sh REPO_TABLE SHARED_TABLE
set -euo pipefail
repo=$1 shared=$2
if [ ! -f "$shared" ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $shared is absent, and CI (CI=true) needs it"
    exit 1
  fi
  echo "$shared is absent: skipped"
  exit 77
fi
if ! diff <(sort "$repo") <(sort "$shared"); then
  echo "FAIL: $repo and $shared differ (lines above: < repo, > shared)"
  exit 1
fi
echo "$(($(wc -l <"$repo") - 1)) code words, the same in both tables"

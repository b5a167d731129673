#!/usr/bin/env bash
# Runs part PART (0 to PARTS - 1) of a GoogleTest program's tests in one
# process, in a shuffled order: shuffled_part.sh PROGRAM PARTS PART.
# Which part a test falls in is drawn from GTEST_RANDOM_SEED, as is the
# order (GTEST_SHUFFLE, which the test script sets, and GoogleTest prints the
# seed), so every seed puts other tests of other suites side by side in one
# process: a test that leaves its process changed for the tests after it is
# found by some seed, and that seed repeats it. Every part of one seed lists
# the same tests and draws the same parts, so each test runs in exactly one.
set -euo pipefail
program=$1 parts=$2 part=$3
if [ "$parts" = "1" ]; then
  exec "$program"
fi
# "Suite." lines, each followed by its "  Test" lines (a typed or
# parameterised one with a comment after it); disabled tests do not run.
filter=$("$program" --gtest_list_tests | awk -v seed="${GTEST_RANDOM_SEED:-0}" -v parts="$parts" -v part="$part" '
  BEGIN { srand(seed); n = 0 }
  /^[^ ]/ { suite = $1; next }
  /^  / {
    if ($1 ~ /^DISABLED_/ || suite ~ /^DISABLED_/) next
    if (int(rand() * parts) == part) names[n++] = suite $1
  }
  END { for (i = 0; i < n; i++) printf "%s%s", (i ? ":" : ""), names[i] }')
if [ -z "$filter" ]; then
  echo "part $part of $parts: no test drawn"
  exit 0
fi
exec "$program" "--gtest_filter=$filter"

#!/usr/bin/env bash
# Builds and runs every test: the normal build, then (with --sanitize, as CI
# does) the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# and every fuzz program for a short smoke run (TORVANE_FUZZ_SMOKE_SECONDS
# each, default 20; 0 skips them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 300)
# CTest starts one process per test; each program must also pass as one
# process, in any order. The seed is printed; TORVANE_TEST_SEED repeats one.
for program in "$root"/build/*/*_tests; do
  (cd "$root" && TORVANE_BINARY_DIR="$root/build" "$program" --gtest_shuffle --gtest_repeat=3 \
     --gtest_random_seed="${TORVANE_TEST_SEED:-0}" --gtest_brief=1)
done
if [[ "${1:-}" == "--sanitize" ]]; then
  "$root/scripts/build.sh" "$root/build-asan" -DTORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" \
     ctest --output-on-failure -j"$jobs" --timeout 600)
  smoke=${TORVANE_FUZZ_SMOKE_SECONDS:-20}
  if ((smoke > 0)); then
    "$root/scripts/fuzz.sh" "$smoke"
  fi
fi

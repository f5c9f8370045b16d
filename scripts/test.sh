#!/usr/bin/env bash
# Builds and runs every test: the normal build, then (with --sanitize, as CI
# does) the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# and every fuzz program for a short smoke run: its seed corpus, then
# TORVANE_FUZZ_SMOKE_RUNS inputs (default 20000; 0 skips the fuzz programs)
# with a fixed seed, so the run is the same on every machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 300)
# CTest starts one process per test; each program must also pass as one
# process, in any order. The seed is printed; TORVANE_TEST_SEED repeats one.
seed=${TORVANE_TEST_SEED:-$((RANDOM % 99999 + 1))}
echo "shuffled runs: TORVANE_TEST_SEED=$seed"
while IFS= read -r program; do
  echo "== $program"
  (cd "$root" && TORVANE_BINARY_DIR="$root/build" "$program" --gtest_shuffle --gtest_repeat=3 \
     --gtest_random_seed="$seed" --gtest_brief=1 </dev/null)
done < <(find "$root/build" -name '*_tests' -type f -perm -u+x | sort)
if [[ "${1:-}" == "--sanitize" ]]; then
  "$root/scripts/build.sh" "$root/build-asan" -DTORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" \
     ctest --output-on-failure -j"$jobs" --timeout 600)
  smoke=${TORVANE_FUZZ_SMOKE_RUNS:-20000}
  if ((smoke > 0)); then
    FUZZ_RUNS="$smoke" FUZZ_SEED="${TORVANE_FUZZ_SEED:-1}" "$root/scripts/fuzz.sh"
  fi
fi

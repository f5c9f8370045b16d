#!/usr/bin/env bash
# Builds and runs every test: the normal build, then (with --sanitize, as CI
# does) the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# and every fuzz program for a short smoke run: its seed corpus, then
# TORVANE_FUZZ_SMOKE_RUNS inputs (default 20000; 0 skips the fuzz programs)
# with a fixed seed, so the run is the same on every machine.
#
# Each stage prints its time, and each CTest run its ten slowest tests (so
# that a slow test is seen when it lands) and why a test script was skipped.
# TORVANE_TEST_JOBS sets how many tests run at once (default: the number of
# cores).
#
# With --user-cases (as CI runs it) the user cases, the cases readers wrote
# from the descriptions (CTest label "user_cases", docs/design/sweep.md),
# run as a stage of their own after the tests; without it they are left to
# that stage, so the run stays within its time (a plain `ctest` runs them
# with the rest).
set -euo pipefail
sanitize=0 user_cases=0
for arg in "$@"; do
  case $arg in
    --sanitize) sanitize=1 ;;
    --user-cases) user_cases=1 ;;
    *) echo "usage: scripts/test.sh [--sanitize] [--user-cases]" >&2; exit 2 ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TORVANE_TEST_JOBS:-$(nproc)}
stage_start=$SECONDS
stage() {
  echo "== $1: $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}
# after_ctest BUILD_DIR: from the tree's last CTest run, its ten slowest
# tests, and why the scripts that ended skipped did ("SKIP: ..." lines), which
# CTest itself does not print.
after_ctest() {
  local log=$1/Testing/Temporary/LastTest.log
  [[ -f "$log" ]] || return 0
  echo "== the ten slowest tests:"
  awk '/^[0-9]+\/[0-9]+ Test: / { name = substr($0, index($0, ": ") + 2); next }
       /^Test time = / && name != "" { printf "%9.2f s  %s\n", $4, substr(name, 1, 150); name = "" }' \
    "$log" | sort -rn | awk 'NR <= 10'
  awk '/^[0-9]+\/[0-9]+ Test: / { name = substr($0, index($0, ": ") + 2); next }
       /^SKIP: / { print "== " name " skipped: " substr($0, 7) }' "$log"
}
"$root/scripts/build.sh" "$root/build"
stage "build"

# CTest starts one process per test; each program must also pass as one
# process, every test of it in a shuffled order. Those passes run side by
# side, one process per program, while CTest runs: they share no files,
# ports or homes with each other or with CTest's processes. One pass each:
# CTest has run every test alone already, and a new seed at every run gives
# another order. The seed is printed; TORVANE_TEST_SEED repeats one.
seed=${TORVANE_TEST_SEED:-$((RANDOM % 99999 + 1))}
echo "shuffled runs: TORVANE_TEST_SEED=$seed"
logs=$(mktemp -d "${TMPDIR:-/tmp}/torvane-shuffled-XXXXXX")
pass_pids=()
trap 'for p in "${pass_pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$logs"' EXIT
mapfile -t programs < <(find "$root/build" -name '*_tests' -type f -perm -u+x | sort)
for program in "${programs[@]}"; do
  name=$(basename "$program")
  (
    start=$SECONDS
    rc=0
    (cd "$root" && TORVANE_BINARY_DIR="$root/build" "$program" --gtest_shuffle \
       --gtest_random_seed="$seed" --gtest_brief=1 </dev/null) >"$logs/$name.log" 2>&1 || rc=$?
    echo "$rc $((SECONDS - start))" >"$logs/$name.rc"
  ) &
  pass_pids+=($!)
done
ctest_rc=0
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 300 -LE user_cases) || ctest_rc=$?
stage "ctest"
after_ctest "$root/build"
for pid in "${pass_pids[@]}"; do wait "$pid" || true; done
failed=()
for program in "${programs[@]}"; do
  name=$(basename "$program")
  read -r rc secs <"$logs/$name.rc" || { rc=1 secs=?; }
  if [[ "$rc" == 0 ]]; then
    echo "== $name: passed, shuffled ($secs s)"
  else
    echo "== $name: FAILED in its shuffled one-process run (exit $rc, TORVANE_TEST_SEED=$seed):"
    cat "$logs/$name.log"
    failed+=("$name")
  fi
done
stage "shuffled runs (after ctest)"
if ((ctest_rc != 0)); then echo "ctest failed" >&2; exit "$ctest_rc"; fi
if ((${#failed[@]})); then echo "shuffled runs failed: ${failed[*]} (TORVANE_TEST_SEED=$seed)" >&2; exit 1; fi

if ((user_cases)); then
  (cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 900 -L user_cases)
  stage "user cases"
fi

if ((sanitize)); then
  # One tree serves the sanitizers' pass and the fuzz programs: clang
  # compiles every unit once with AddressSanitizer, UndefinedBehaviorSanitizer
  # and libFuzzer's coverage (TORVANE_FUZZ), assertions on (Debug), at -O1
  # with line tables only, which is what the reports print. Under the
  # sanitizers clang compiles the tree in well under half of g++'s time, and
  # the fuzz programs need clang anyway; g++ still builds, warns on and
  # tests everything above.
  "$root/scripts/install-deps.sh" --fuzz
  checked="$root/build-asan"
  # A tree configured earlier with another compiler is configured afresh.
  if [[ -f "$checked/CMakeCache.txt" ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-19$' "$checked/CMakeCache.txt"; then
    rm -f "$checked/CMakeCache.txt"
  fi
  "$root/scripts/build.sh" "$checked" -DTORVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only"
  stage "sanitizer build"
  (cd "$checked" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" \
     ctest --output-on-failure -j"$jobs" --timeout 600 -LE user_cases)
  stage "sanitizer ctest"
  after_ctest "$checked"
  smoke=${TORVANE_FUZZ_SMOKE_RUNS:-20000}
  if ((smoke > 0)); then
    FUZZ_BUILD_DIR="$checked" FUZZ_RUNS="$smoke" FUZZ_SEED="${TORVANE_FUZZ_SEED:-1}" "$root/scripts/fuzz.sh"
    stage "fuzz smoke run"
  fi
fi

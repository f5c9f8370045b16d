#!/usr/bin/env bash
# Builds the fuzz programs (every *_fuzz.cpp in the tree, with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/
# and runs each one for SECONDS (default 60) from its seed corpus in
# testing/fuzz/corpus/<unit>/ (the program of <unit>_fuzz.cpp is <unit>_fuzz).
# New inputs go to build-fuzz/corpus/<unit>/, so the seeds in the tree stay as
# they are; a crash leaves its input in build-fuzz/artifacts/<unit>/.
#
#   scripts/fuzz.sh [SECONDS] [UNIT...]
#
# FUZZ_RUNS=N runs each program N times instead of for a time (FUZZ_RUNS=0
# only replays the corpus); FUZZ_SEED=N fixes libFuzzer's random seed, so a
# run with FUZZ_RUNS and FUZZ_SEED is the same on every machine; FUZZ_JOBS sets
# the build's parallelism and how many programs run at once (default: the
# number of cores); FUZZ_BUILD_DIR takes the programs from a tree built
# elsewhere (below). Exits 1 when any
# program found a crash, a hang or a sanitizer report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs=${FUZZ_JOBS:-$(nproc)}

"$root/scripts/install-deps.sh" --fuzz

# FUZZ_BUILD_DIR names a tree that its maker configured with TORVANE_FUZZ on
# (scripts/test.sh --sanitize: the sanitizers' tree, which holds the fuzz
# programs too); it is only brought up to date here. Otherwise build-fuzz/:
# -O1 with line tables (what the reports print): the level libFuzzer and the
# sanitizers advise, and some 10 % less compile time than -O2 with full
# debug information. ccache and mold are used when they are installed
# (cmake/BuildTools.cmake).
args=(-G Ninja -DTORVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG"
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG"
      -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19)
if [[ -z "${FUZZ_BUILD_DIR:-}" ]]; then
  cmake -S "$root" -B "$build" "${args[@]}" >/dev/null
elif ! grep -q '^TORVANE_FUZZ:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "fuzz: $build is not a tree configured with -DTORVANE_FUZZ=ON" >&2
  exit 2
fi
ninja -C "$build" -j"$jobs" fuzz

if (($#)); then
  programs=()
  for unit in "$@"; do programs+=("$build/fuzz/${unit%_fuzz}_fuzz"); done
else
  programs=("$build"/fuzz/*_fuzz)
fi

limit=(-max_total_time="$seconds")
if [[ -n "${FUZZ_RUNS:-}" ]]; then limit=(-runs="$FUZZ_RUNS"); fi
if [[ -n "${FUZZ_SEED:-}" ]]; then limit+=(-seed="$FUZZ_SEED"); fi
# Leak suppressions name functions of statically linked libraries: they need
# a symbolizer (clang's own, or any LLVM one on PATH).
for s in llvm-symbolizer-19 /usr/lib/llvm-19/bin/llvm-symbolizer llvm-symbolizer; do
  if command -v "$s" >/dev/null; then export ASAN_SYMBOLIZER_PATH=$(command -v "$s"); break; fi
done
# The programs run side by side, at most FUZZ_JOBS at once, each into its
# own log; their results are printed in order once all have ended.
run_one() {
  local unit=$1 program=$2
  local seeds="$root/testing/fuzz/corpus/$unit" corpus="$build/corpus/$unit" artifacts="$build/artifacts/$unit/"
  mkdir -p "$corpus" "$artifacts"
  local rc=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" \
    "$program" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$seeds" \
      >"$build/$unit.log" 2>&1 || rc=$?
  echo "$rc" >"$build/$unit.rc"
}
failed=()
units=()
running=0
for program in "${programs[@]}"; do
  unit=$(basename "$program")
  unit=${unit%_fuzz}
  [[ -d "$root/testing/fuzz/corpus/$unit" ]] || { echo "fuzz: $unit has no seed corpus in testing/fuzz/corpus/$unit" >&2; failed+=("$unit"); continue; }
  rm -f "$build/$unit.rc"
  units+=("$unit")
  if ((running >= jobs)); then wait -n || true; running=$((running - 1)); fi
  run_one "$unit" "$program" &
  running=$((running + 1))
done
wait
for unit in "${units[@]}"; do
  if [[ -n "${FUZZ_RUNS:-}" ]]; then echo "fuzz: $unit ($FUZZ_RUNS runs${FUZZ_SEED:+, seed $FUZZ_SEED})"; else echo "fuzz: $unit ($seconds s)"; fi
  rc=1
  [[ -f "$build/$unit.rc" ]] && read -r rc <"$build/$unit.rc"
  if [[ "$rc" != 0 ]]; then
    failed+=("$unit")
    tail -n 60 "$build/$unit.log" >&2
  else
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/$unit.log" | sed "s/^/  /" || true
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi

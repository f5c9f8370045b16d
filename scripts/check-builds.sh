#!/usr/bin/env bash
# The builds CI tries besides the normal tree and the sanitizer tree, which
# both compile in unity batches over precompiled headers: there, a file may
# use what only an earlier file of its batch, or the precompiled header,
# includes, and compile until the batch changes. So:
#
# 1. every header of the tree compiles on its own: the target header_check
#    of the normal tree (cmake/HeaderCheck.cmake), one generated unit per
#    header, without batches or precompiled headers, for the headers that
#    step 2 does not compile alone first (the tests' headers and those
#    without a unit of their own);
# 2. the program alone compiles and links with every unit on its own:
#    -DTORVANE_TESTS=OFF -DTORVANE_UNITY=OFF, without precompiled headers, at
#    -O0 without debug information (only whether each unit compiles is
#    checked; the normal tree's warnings and tests cover the rest), in
#    build-alone/. Each unit includes its own header first, which so
#    compiles on its own too.
#
#   scripts/check-builds.sh [BUILD_DIR]   (build/ by default, configured)
#
# Each step prints its time. CI runs it after scripts/test.sh --sanitize.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
jobs=$(nproc)
stage_start=$SECONDS
stage() {
  echo "== $1: $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"$jobs" --target header_check
stage "every header on its own"

alone=$root/build-alone
cmake -S "$root" -B "$alone" -G Ninja -DTORVANE_TESTS=OFF -DTORVANE_UNITY=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 >/dev/null
cmake --build "$alone" -j"$jobs"
stage "the program alone, every unit on its own"

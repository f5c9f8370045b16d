#!/usr/bin/env bash
# scripts/bench-version.sh [BINARY] [RUNS]: the start-up cost of the built
# program, as the mean wall time of RUNS (default 200) runs of
# `torvanecli version` (which must do no provider work).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/torvanecli}
runs=${2:-200}
"$bin" version >/dev/null
start=$(date +%s%N)
for ((i = 0; i < runs; i++)); do "$bin" version >/dev/null; done
end=$(date +%s%N)
echo "$bin: $(( (end - start) / runs / 1000 )) us per run ($runs runs)"

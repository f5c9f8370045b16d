#!/usr/bin/env bash
# scripts/bench-startup.sh [BINARY] [ROUNDS]: compares the start-up of
# `version` and `--help` with `git --version`, in paired, interleaved runs
# (default 200 rounds). Prints the medians and the ratios to git. The row
# `apply-help` is `apply --help`, which the launcher hands to the cloud part:
# what apply, vet and export pay to start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/torvanecli}")
rounds=${2:-200}
git=$(command -v git)
perl "$root/scripts/paired-times.pl" "$rounds" \
  "git=$git --version" "version=$bin version" "help=$bin --help" "apply-help=$bin apply --help"

#!/usr/bin/env bash
# scripts/bench-startup.sh [BINARY] [ROUNDS]: compares the start-up of
# `version`, `--help` and `vet` of one small file with `git --version`, in
# paired, interleaved runs (default 200 rounds). Prints the medians and the
# ratios to git. `vet-small` is `vet -f` of a file that holds one small
# document, end to end (the launcher runs vet itself); the row `apply-help`
# is `apply --help`, which the launcher hands to the cloud part: what apply
# and export pay to start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/torvanecli}")
rounds=${2:-200}
git=$(command -v git)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/small.yaml" <<'DOC'
apiVersion: v1
kind: ConfigMap
metadata:
  name: settings
  namespace: default
  annotations:
    torvane.dev/cluster: "mivo://proj/europe-west1/prod"
data:
  mode: production
DOC
export VANTER_AUTH_PLUGIN= VANTER_OUTPUT=
perl "$root/scripts/paired-times.pl" "$rounds" \
  "git=$git --version" "version=$bin version" "help=$bin --help" "vet-small=$bin vet -f $work/small.yaml" \
  "apply-help=$bin apply --help"

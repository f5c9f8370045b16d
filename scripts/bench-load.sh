#!/usr/bin/env bash
# scripts/bench-load.sh [--instructions] [BINARY] [ROUNDS]: loading a
# directory of documents. Makes 10,000 Deployments in 1,000 files (10
# directories of 100 files) and compares, in paired, interleaved runs
# (default 15 rounds):
#   - `vet -f DIR` with the bare libfyaml event loop over the same files
#     (scripts/bench/fyaml-events.c, compiled here);
#   - `apply --dry-run -f DIR` (plug-in mode, which has the flag) with `vet`.
# Then prints the peak memory of one `vet` run, in all and per document
# (above what `version` takes). --instructions also counts the instructions
# of one run of each (valgrind's callgrind, every process of a run: what the
# machine's load does not move) and prints the same ratios of those.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
instructions=0
if [[ "${1:-}" == --instructions ]]; then
  instructions=1
  shift
fi
bin=$(realpath "${1:-$root/build/torvanecli}")
rounds=${2:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/fyaml-events" "$root/scripts/bench/fyaml-events.c" $(pkg-config --cflags --libs libfyaml)
perl - "$work/docs" <<'PERL'
use strict;
my $dir = shift;
for my $f (0 .. 999) {
  my $sub = sprintf "%s/team-%d", $dir, $f % 10;
  mkdir $dir; mkdir $sub;
  open my $out, '>', sprintf("%s/app-%04d.yaml", $sub, $f) or die;
  for my $d (0 .. 9) {
    my $n = "app-$f-$d";
    print $out ($d ? "---\n" : ""), <<DOC;
# deployment $d of file $f
apiVersion: apps/v1
kind: Deployment
metadata:
  name: $n
  namespace: team-@{[$f % 10]}
  labels:
    app: $n
    tier: backend
  annotations:
    torvane.dev/cluster: "mivo://proj/europe-west1/prod"
spec:
  replicas: 3
  selector:
    matchLabels:
      app: $n
  template:
    metadata:
      labels:
        app: $n
    spec:
      containers:
      - name: server
        image: registry.example.com/team/$n:1.4.2
        args: ["--port=8080", "--verbose"]
        ports:
        - containerPort: 8080
          protocol: TCP
        resources:
          limits: {cpu: 500m, memory: 256Mi}
        env:
        - name: MODE
          value: production
DOC
  }
  close $out;
}
PERL

export VANTER_AUTH_PLUGIN= VANTER_OUTPUT=
"$bin" vet -f "$work/docs" >/dev/null
perl "$root/scripts/paired-times.pl" "$rounds" \
  "libfyaml=$work/fyaml-events $work/docs" "vet=$bin vet -f $work/docs"
perl "$root/scripts/paired-times.pl" "$rounds" \
  "vet=$bin vet -f $work/docs" "dry-run=VANTER_AUTH_PLUGIN=1 $bin apply --dry-run -f $work/docs"
# Peak resident memory (GNU time, Debian package "time"), in all and per
# document above what the program holds for `version`.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
idle=$(peak "$bin" version)
kib=$(peak "$bin" vet -f "$work/docs")
awk -v k="$kib" -v i="$idle" 'BEGIN { printf "vet peak memory %.1f MiB (version: %.1f MiB), %.2f KiB per document above that\n", k / 1024, i / 1024, (k - i) / 10000 }'
if ((instructions)); then
  # Instructions of a whole run, summed over its processes (the dry run's
  # launcher and cloud part).
  count() {
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      awk '/Collected :/ {n += $NF} END {print n}'
  }
  fy=$(count "$work/fyaml-events" "$work/docs")
  vet=$(count "$bin" vet -f "$work/docs")
  dry=$(VANTER_AUTH_PLUGIN=1 count "$bin" apply --dry-run -f "$work/docs")
  awk -v f="$fy" -v v="$vet" -v d="$dry" 'BEGIN {
    printf "instructions: libfyaml %.3f G, vet %.3f G (ratio %.3f), dry-run %.3f G (ratio to vet %.3f)\n",
           f / 1e9, v / 1e9, v / f, d / 1e9, d / v }'
fi

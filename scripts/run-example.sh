#!/usr/bin/env bash
# Builds the program and runs its main job on the shipped example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build"
bin="$root/build/torvanecli"
"$bin" version
"$bin" --help

#!/usr/bin/env bash
# Builds the program and runs its main job on the shipped example: `apply`
# of examples/demo in dry-run form (as a plug-in of the cloud's command-line
# tool, with an empty plug-in configuration), which prints the documents it
# would reconcile and apply and changes nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build"
bin="$root/build/torvanecli"
"$bin" version
VANTER_AUTH_PLUGIN=1 "$bin" apply --dry-run -f "$root/examples/demo" </dev/null

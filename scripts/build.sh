#!/usr/bin/env bash
# scripts/build.sh [--target TARGET]... [BUILD_DIR] [cmake options...]:
# configures and builds the whole tree, or only the targets named (and what
# they link). A compiler cache (ccache) is used when it is installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=()
while [[ "${1:-}" == --target ]]; do
  targets+=("$2")
  shift 2
done
dir=${1:-$root/build}
shift || true
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" ${targets[@]+--target "${targets[@]}"}

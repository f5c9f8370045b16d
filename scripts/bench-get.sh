#!/usr/bin/env bash
# scripts/bench-get.sh [BINARY] [FILES]: compares `get` of a package of FILES
# resource files (default 5000) with the shallow git fetch that it is built
# on, in a local repository made for the purpose. Prints both times and their
# ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/torvanecli}
files=${2:-5000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 HOME=$work/home TMPDIR=$work
repo=$work/repo
git init -q -b master "$repo"
mkdir -p "$repo/pkgs/big"
for ((i = 0; i < files; i++)); do
  d=$repo/pkgs/big/dir$((i % 50))
  mkdir -p "$d"
  printf 'apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm-%d # the map\ndata:\n  key: value-%d\n' "$i" "$i" >"$d/cm-$i.yaml"
done
git -C "$repo" add -A && git -C "$repo" commit -qm big

now() { date +%s.%N; }
t0=$(now)
clone=$work/clone
git init -q "$clone"
git -C "$clone" remote add origin "file://$repo"
git -C "$clone" fetch -q --depth=1 origin master
git -C "$clone" reset -q --hard FETCH_HEAD
t1=$(now)
"$bin" get "file://$repo.git/pkgs/big@master" "$work/out" >/dev/null
t2=$(now)
n=$(find "$work/out" -name '*.yaml' | wc -l)
[[ $n -eq $files ]] || { echo "get wrote $n files, want $files" >&2; exit 1; }
awk -v c="$(echo "$t1 - $t0" | bc)" -v g="$(echo "$t2 - $t1" | bc)" -v n="$files" \
  'BEGIN { printf "files %d: git fetch %.3fs, get %.3fs, ratio %.2f\n", n, c, g, g / c }'

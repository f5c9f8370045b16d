#!/usr/bin/env bash
# scripts/bench-get.sh [BINARY] [FILES] [ROUNDS]: compares `get` of a package
# of FILES resource files (default 5000) with the shallow git fetch that it is
# built on, in a local repository made for the purpose, in paired,
# interleaved runs (default 9 rounds). Prints both medians and the ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/torvanecli}")
files=${2:-5000}
rounds=${3:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@example.com
export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@example.com
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 HOME=$work/home TMPDIR=$work
repo=$work/repo
git init -q -b master "$repo"
perl - "$repo/pkgs/big" "$files" <<'PERL'
my ($dir, $files) = @ARGV;
system('mkdir', '-p', $dir) == 0 or die;
for my $i (0 .. $files - 1) {
  my $d = "$dir/dir" . ($i % 50);
  mkdir $d;
  open my $out, '>', "$d/cm-$i.yaml" or die;
  print $out "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm-$i # the map\ndata:\n  key: value-$i\n";
}
PERL
git -C "$repo" add -A && git -C "$repo" commit -qm big

# The peer: what the clone of `get` does at the least.
cat >"$work/fetch" <<'SH'
#!/bin/sh
set -e
git init -q "$2"
git -C "$2" remote add origin "$1"
git -C "$2" fetch -q --depth=1 origin master
git -C "$2" reset -q --hard FETCH_HEAD
SH
chmod +x "$work/fetch"
perl "$root/scripts/paired-times.pl" --after "rm -rf $work/clone-{n} $work/out-{n}" "$rounds" \
  "git-fetch=$work/fetch file://$repo $work/clone-{n}" \
  "get=$bin get file://$repo.git/pkgs/big@master $work/out-{n}"
"$bin" get "file://$repo.git/pkgs/big@master" "$work/out" >/dev/null
n=$(find "$work/out" -name '*.yaml' | wc -l)
[[ $n -eq $files ]] || { echo "get wrote $n files, want $files" >&2; exit 1; }

#!/usr/bin/env bash
# The launcher runs a dry run of apply itself, and hands every other apply to
# the cloud part: a launcher without its cloud part prints the documents of
# a dry run, as the cloud part prints them, and says that the part is
# missing for the rest.
#
#   launcher_dry_run_test.sh LAUNCHER CLOUD_PART
set -euo pipefail
launcher=$1
cloud=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/docs/b"
cp "$launcher" "$work/bin/torvanecli"
cat >"$work/docs/a.yaml" <<'DOC'
# the first
apiVersion: v1
kind: ConfigMap
metadata: {name: settings, namespace: shop}
data: {mode: "on", replicas: "3"}
---
apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
  namespace: shop
spec: {replicas: 2}
DOC
cat >"$work/docs/b/c.yaml" <<'DOC'
kind: Namespace
apiVersion: v1
metadata: {name: shop}
DOC
export VANTER_AUTH_PLUGIN=1 VANTER_OUTPUT=
fail() { echo "FAIL: $*"; exit 1; }

# The dry run, in the launcher alone and in the cloud part, prints the same.
# Both print through the one dry run of cli/drellocal (`DryRun`), so this
# comparison cannot see a fault of that dry run, which both would share: the
# launcher's output is also held against the text the documents must print
# (as are the dry run's own tests, cli/drellocal/apply_test.cpp).
"$work/bin/torvanecli" apply --dry-run -f "$work/docs" </dev/null >"$work/launcher.out" 2>"$work/launcher.err" ||
  fail "the launcher's dry run failed: $(cat "$work/launcher.err")"
"$cloud" apply --dry-run -f "$work/docs" </dev/null >"$work/cloud.out" 2>"$work/cloud.err"
cmp -s "$work/launcher.out" "$work/cloud.out" || fail "the dry runs differ: $(diff "$work/launcher.out" "$work/cloud.out")"
cat >"$work/want.out" <<'DOC'
apiVersion: v1
data:
  mode: "on"
  replicas: "3"
kind: ConfigMap
metadata:
  name: settings
  namespace: shop

---
apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
  namespace: shop
spec:
  replicas: 2

---
apiVersion: v1
kind: Namespace
metadata:
  name: shop

DOC
cmp -s "$work/launcher.out" "$work/want.out" || fail "the dry run printed: $(diff "$work/want.out" "$work/launcher.out")"
cmp -s "$work/launcher.err" "$work/cloud.err" || fail "the dry runs say other things: $(cat "$work/launcher.err")"

# A dry run that fails to load fails as the cloud part's does.
printf 'kind: [\n' >"$work/docs/b/bad.yaml"
if "$work/bin/torvanecli" apply --dry-run -f "$work/docs" </dev/null >"$work/out" 2>"$work/err"; then
  fail "a dry run of a directory that does not load passed"
fi
[[ ! -s "$work/out" ]] || fail "a dry run that failed printed: $(cat "$work/out")"
grep -q '^Unexpected error: error loading from ' "$work/err" || fail "unexpected error text: $(cat "$work/err")"
rm "$work/docs/b/bad.yaml"

# Every other apply goes to the cloud part, which this launcher lacks:
# without plug-in mode (no --dry-run flag then), a dry run turned off, a
# line that does not read, and the flag's name given as the directory.
while IFS= read -r line; do
  # shellcheck disable=SC2086
  if env $line </dev/null >"$work/out" 2>"$work/err"; then fail "ran without the cloud part: $line"; fi
  grep -q "the program's cloud part is missing" "$work/err" || fail "$line: $(cat "$work/err")"
done <<LINES
VANTER_AUTH_PLUGIN= $work/bin/torvanecli apply -f $work/docs
$work/bin/torvanecli apply -f $work/docs
$work/bin/torvanecli apply --dry-run=false -f $work/docs
$work/bin/torvanecli apply --dry-run
$work/bin/torvanecli apply --dry-run --no-such-flag -f $work/docs
$work/bin/torvanecli apply -f --dry-run
LINES
echo ok

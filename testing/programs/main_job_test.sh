#!/usr/bin/env bash
# The main job end to end: scripts/run-example.sh on the shipped example with
# the built program, the standalone stand-ins and a real kubectl, then what
# the stand-ins hold, what kubectl was asked, and what was left behind.
#
#   main_job_test.sh SOURCE_DIR BUILD_DIR
#
# Without a kubectl it ends with status 77 (skipped) and says what is missing.
set -euo pipefail

src=$1
build=$2
if ! command -v kubectl >/dev/null; then
  echo "SKIP: kubectl is not installed: this test applies the example's cluster documents with a real kubectl" \
    "(Debian package kubernetes-client; scripts/install-deps.sh installs it)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  [[ -f "$work/run.out" ]] && sed 's/^/  run: /' "$work/run.out" >&2
  exit 1
}
expect() {  # expect TEXT FILE WHAT
  grep -qF -- "$1" "$2" || fail "$3: no $1 in $2"
}

# Nothing of the caller's cloud setup reaches the run.
for v in $(env | sed -n 's/^\(ZENTARA_[A-Z_]*\|API_ENDPOINT_OVERRIDES_[A-Z_]*\|VANTER_[A-Z_]*\)=.*/\1/p'); do unset "$v"; done

"$build/torvanecli" vet -f "$src/examples/demo" >"$work/vet.out" 2>&1 || fail "the example does not vet clean: $(cat "$work/vet.out")"

TORVANE_EXAMPLE_NO_BUILD=1 TORVANE_BUILD_DIR="$build" TORVANE_EXAMPLE_WORK="$work/run" \
  "$src/scripts/run-example.sh" >"$work/run.out" 2>&1 || fail "run-example.sh ended with status $?"
run=$work/run

# The fake cloud holds the project, its billing, the service, the cluster
# and its node pool.
for path in v1/projects/demo-project v1/projects/demo-project/billingInfo \
  v1/projects/demo-project/services/container.zentaraapis.com \
  v1beta1/projects/demo-project/locations/zo-vuruder1/clusters/demo \
  v1beta1/projects/demo-project/locations/zo-vuruder1/clusters/demo/nodePools/demo-pool; do
  grep -qx -- "$path" "$run/cloud.dump" || fail "the fake cloud holds no $path"
done
expect '"state": "ENABLED"' "$run/cloud.dump" "the service"
expect '"billingAccountName": "billingAccounts/000000-AAAAAA-BBBBBB"' "$run/cloud.dump" "the billing info"
expect '"status": "RUNNING"' "$run/cloud.dump" "the cluster"

# The fake cluster holds the documents under cluster/, each with the
# configuration kubectl applied, the object of the custom kind included.
for path in /api/v1/namespaces/shop /api/v1/namespaces/shop/configmaps/shop-settings \
  /apis/apiextensions.k8s.io/v1/customresourcedefinitions/greetings.shop.torvane.dev \
  /apis/shop.torvane.dev/v1/namespaces/shop/greetings/welcome; do
  grep -qx -- "$path" "$run/kube.dump" || fail "the fake Kubernetes API holds no $path"
done
expect '"greeting": "hello"' "$run/kube.dump" "the config map"
[[ $(grep -c '"kubectl.kubernetes.io/last-applied-configuration"' "$run/kube.dump") == 4 ]] ||
  fail "not every applied object keeps the last applied configuration"

# torvanecli ran kubectl four times (the definition, then the rest, in each
# run) with the fixed argv and a temporary kubeconfig of its own, removed
# after each call.
applies=$(grep '^apply ' "$run/kubectl.argv" || true)
[[ $(wc -l <<<"$applies") == 4 ]] || fail "kubectl apply ran other than four times: $applies"
while read -r line; do
  [[ "$line" =~ ^apply\ --kubeconfig\ "$run"/tmp/kubeconfig[A-Za-z0-9]{6}\ -f\ -$ ]] || fail "kubectl argv: $line"
done <<<"$applies"
leftover=$(ls -A "$run/tmp")
[[ -z "$leftover" ]] || fail "left in the temporary directory: $leftover"
expect "container clusters get-credentials --project=demo-project --region=zo-vuruder1 demo" "$run/vanter.log" "the stand-in vanter"

# The first run created, the second changed nothing.
for object in customresourcedefinition.apiextensions.k8s.io/greetings.shop.torvane.dev namespace/shop \
  configmap/shop-settings greeting.shop.torvane.dev/welcome; do
  expect "$object created" "$run/first.out" "the first run"
  expect "$object unchanged" "$run/second.out" "the second run"
done
expect "0 writes to the fake cloud, 0 to the fake Kubernetes API" "$work/run.out" "the second run"

# The stand-ins' token reaches no log, output or dump.
if grep -rlF standin-token "$run"/*.log "$run"/*.out "$run"/*.dump "$run/kubectl.argv" "$work/run.out"; then
  fail "the token is shown"
fi
echo "PASS"

#!/usr/bin/env bash
# The main job end to end: scripts/run-example.sh on the shipped example with
# the built program, the standalone stand-ins and a real kubectl, then what
# the stand-ins hold of every bootstrap kind, what kubectl was asked, that
# the second run wrote nothing and warned of nothing, what the export wrote,
# and what was left behind.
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

# object PATH: the object the fake cloud's dump holds at PATH (the lines
# after the path, up to the next path).
object() { awk -v p="$1" '$0 == p {on = 1; next} on && /^[^ {}\]]/ {exit} on {print}' "$run/cloud.dump"; }
holds() {  # holds PATH TEXT...: the object at PATH holds each text
  local path=$1 held text
  shift
  grep -qx -- "$path" "$run/cloud.dump" || fail "the fake cloud holds no $path"
  held=$(object "$path")
  for text in "$@"; do grep -qF -- "$text" <<<"$held" || fail "$path holds no $text: $held"; done
}
project=v1/projects/demo-project
cluster=v1beta1/projects/demo-project/locations/zo-vuruder1/clusters/demo
account=demo-nodes@demo-project.iam.zentaraserviceaccount.com

# Every bootstrap kind of the example left its object: the project and its
# billing, the enabled services (named by the project's number, as service
# usage names them), the service account, the cluster at its chosen version
# with its private control plane, the pool running as the account, the
# project policy with the account's roles, the repository, the network's
# peering exporting custom routes, the account's policy.
holds "$project" '"lifecycleState": "ACTIVE"' '"projectNumber": "100000000001"'
holds "$project/billingInfo" '"billingAccountName": "billingAccounts/000000-AAAAAA-BBBBBB"'
for service in compute container iam sourcerepo; do
  holds "$project/services/$service.zentaraapis.com" '"state": "ENABLED"' \
    "\"name\": \"projects/100000000001/services/$service.zentaraapis.com\""
done
holds "iam/projects/demo-project/serviceAccounts/$account" '"displayName": "Demo cluster nodes"' "\"email\": \"$account\""
holds "$cluster" '"status": "RUNNING"' '"currentMasterVersion": "1.17.9-mivo.6"' '"initialClusterVersion": "1.17.9-mivo.6"' \
  '"enablePrivateNodes": true' '"peeringName": "mivo-' '"identityNamespace": "demo-project.svc.id.zentara.com"'
holds "$cluster/nodePools/demo-pool" '"status": "RUNNING"' "\"serviceAccount\": \"$account\""
holds policies/demo-project '"role": "roles/monitoring.metricWriter"' '"role": "roles/logging.logWriter"' \
  "\"serviceAccount:$account\""
[[ $(object policies/demo-project | grep -cF "\"serviceAccount:$account\"") == 2 ]] ||
  fail "the project policy does not name the account once per role: $(object policies/demo-project)"
holds "$project/repos/demo-config" '"url": "https://source.zentara.com/demo-project/demo-config"'
peering=$(object "$cluster" | sed -n 's/.*"peeringName": "\([^"]*\)".*/\1/p')
holds projects/demo-project/global/networks/default "\"name\": \"$peering\"" '"exportCustomRoutes": true' '"state": "ACTIVE"'
holds "iampolicies/projects/demo-project/serviceAccounts/$account" '"role": "roles/iam.workloadIdentityUser"' \
  '"serviceAccount:demo-project.svc.id.zentara.com[shop/default]"'
# The IAM calls carried the run's credentials.
grep -q '"bearer":true,"grpc":"CreateServiceAccount"' "$run/cloud.log" || fail "no authenticated CreateServiceAccount"
if grep -q '"bearer":false' "$run/cloud.log"; then fail "an IAM call without credentials"; fi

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
# ... and found nothing to warn of: every kind's live object matches its
# document (the endpoint overrides are announced on every client).
warnings=$(grep '^W' "$run/second.out" | grep -v '\] using API_ENDPOINT_OVERRIDES_' || true)
[[ -z "$warnings" ]] || fail "the second run warned: $warnings"
for kind in resourcemanager.vrask.torvane.dev/Project serviceusage.vrask.torvane.dev/Service \
  iam.vrask.torvane.dev/IAMServiceAccount container.vrask.torvane.dev/ContainerCluster \
  container.vrask.torvane.dev/ContainerNodePool iam.vrask.torvane.dev/IAMPolicyMember vrask.torvane.dev/SourceRepo \
  networking.vrask.torvane.dev/Peering iam.vrask.torvane.dev/IAMPolicy; do
  expect "reconcile $kind " "$run/second.out" "the second run"
done

# The export wrote the cluster and its pool, owner-only, and vet loaded them.
exported=$run/export/demo/all.yaml
[[ -f "$exported" ]] || fail "the export wrote no $exported"
[[ $(stat -c %a "$exported") == 600 ]] || fail "all.yaml has the mode $(stat -c %a "$exported")"
[[ $(sed -n 's/^kind: //p' "$exported" | tr '\n' ' ') == "ContainerCluster ContainerNodePool " ]] ||
  fail "the export wrote other documents: $(sed -n 's/^kind: //p' "$exported")"
[[ $(grep -c '^---$' "$exported") == 2 ]] || fail "the exported documents are not each followed by ---"
expect "Successfully exported 2 resources to the file [$exported]" "$run/export.out" "the export"
for text in "name: demo" "external: projects/demo-project/global/networks/default" "peeringName: $peering" \
  "name: demo-pool" "external: $account"; do
  expect "$text" "$exported" "the exported documents"
done
expect "== vet ended with status 0" "$work/run.out" "vet of the export"
if grep -v -e '^ContainerCluster /demo: ' -e '^ContainerNodePool /demo-pool: ' "$run/vet.out"; then
  fail "vet reported on something the export did not write"
fi

# The stand-ins' token reaches no log, output or dump.
if grep -rlF standin-token "$run"/*.log "$run"/*.out "$run"/*.dump "$run/kubectl.argv" "$work/run.out" "$exported"; then
  fail "the token is shown"
fi
echo "PASS"

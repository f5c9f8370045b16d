#!/usr/bin/env bash
# The Brell node through the provider driver against the standalone fake
# cloud, on the derived routes: a create named by "nodeId" and awaited, a
# plan with nothing to do (a false preemptible flag equals no scheduling
# block), a new framework version as one re-image and its wait, a new
# accelerator type planned as a replacement, import, destroy.
#
#   brell_node_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_brell_node
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

base=brell/v1/
"$driver" routes "$type" "$base" >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_ZONE=z1
export ZENTARA_BRELL_CUSTOM_ENDPOINT="https://127.0.0.1:$port/$base"
state="$work/state.json"
nodes=/${base}projects/proj/locations/z1/nodes
id=projects/proj/locations/z1/nodes/n1

node() {  # node VERSION ACCELERATOR
  cat <<JSON
{"name": "n1", "zone": "z1", "accelerator_type": "$2", "plavik_version": "$1", "cidr_block": "10.2.0.0/29",
 "scheduling_config": [{"preemptible": false}]}
JSON
}
node 1.0 v8 >"$work/n.json"
out=$("$driver" apply "$type" "$work/n.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$id\"" "$out" "create"
logged nodes.create POST "$nodes" '"nodeId":"n1"'
if grep -F '"route":"nodes.create"' "$work/fake.out" | grep -qF schedulingConfig; then
  fail "a false preemptible flag sent a scheduling block"
fi
logged operations.get GET "/${base}projects/proj/locations/z1/operations/operation-fake-1"

out=$("$driver" plan "$type" "$work/n.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

node 2.0 v8 >"$work/n2.json"
out=$("$driver" apply "$type" "$work/n2.json" --state "$state") || fail "re-image: $out"
expect '"requires_new":[]' "$out" "re-image"
expect '"plavik_version":"2.0"' "$out" "re-image"
logged nodes.reimage POST "$nodes/n1:reimage" '"body":{"plavikVersion":"2.0"}'
[[ $(grep -cF '"method":"POST"' "$work/fake.out") == 2 ]] || fail "the re-image is not one POST"

node 2.0 v16 >"$work/n3.json"
out=$("$driver" plan "$type" "$work/n3.json" --state "$state") || fail "plan of a new accelerator: $out"
expect '"requires_new":["accelerator_type"]' "$out" "a new accelerator type"

out=$("$driver" import "$type" n1 --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$id\"" "$out" "import"
expect '"plavik_version":"2.0"' "$out" "import"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged nodes.delete DELETE "$nodes/n1"

echo "ok"

#!/usr/bin/env bash
# The provider driver on zentara_lorrix_instance end to end against the gRPC
# side of the standalone fake cloud: create (a cluster without a node count
# gets the service's), a plan with nothing to do, a display-name update in
# place, a table and a rule of one of its families on the same endpoint,
# import, destroy, each checked in the fake's call log. The fake's gRPC
# services are built from the same .proto files as the clients, so this
# test sees no fault of the fields' numbers (lorrix_wire_test.cpp does).
#
#   lorrix_instance_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The fake's gRPC calls since the last mark.
calls() { tail -n "+$((mark + 1))" "$work/fake.out" | grep '"grpc":' || true; }

"$driver" list >"$work/list.json"
grep -B1 -xF '      "name": "zentara_lorrix_instance"' "$work/list.json" | grep -qF '"built": true' ||
  fail "list does not show zentara_lorrix_instance built"

start_fake --ca-file "$work/ca.pem" --polls 1 --grpc-endpoint-file "$work/grpc.txt"
grpc=$(cat "$work/grpc.txt")
[[ "$grpc" =~ ^127\.0\.0\.1:[0-9]+$ ]] || fail "the fake cloud wrote no gRPC endpoint: $grpc"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=lorrix-driver-token
export ZENTARA_PROJECT=proj
state="$work/state.json"
run() { "$driver" "$@" --lorrix-endpoint "$grpc"; }

cat >"$work/i1.json" <<'JSON'
{"name": "inst1",
 "cluster": [{"cluster_id": "c2", "zone": "north1-b", "num_nodes": 3},
             {"cluster_id": "c1", "zone": "north1-a", "storage_type": "HDD"}]}
JSON
mark_log
out=$(run apply zentara_lorrix_instance "$work/i1.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/instances/inst1"' "$out" "create"
expect '"display_name":"inst1"' "$out" "create"
log=$(calls)
expect '"grpc":"CreateInstance"' "$log" "the create's calls"
expect 'instance_id: \"inst1\" instance { display_name: \"inst1\" type: PRODUCTION }' "$log" "the create's request"
# The clusters go by id (the text form lists them in key order).
c1='clusters { key: \"c1\" value { location: \"projects/proj/locations/north1-a\" default_storage_type: HDD } }'
c2='clusters { key: \"c2\" value { location: \"projects/proj/locations/north1-b\"'
c2+=' serve_nodes: 3 default_storage_type: SSD } }'
expect "$c1 $c2" "$log" "the create's clusters by id"
expect '"grpc":"GetOperation"' "$log" "the create's wait"
expect '"grpc":"ListClusters"' "$log" "the read after the create"
# c1 went without a node count: the service gave it its own, which the state
# keeps.
expect '"cluster.0.cluster_id":"c1"' "$out" "create"
expect '"cluster.0.num_nodes":"3"' "$out" "create (the service's node count of c1)"

# The service lists c1 before c2; the plan keeps that order and changes nothing.
mark_log
out=$(run plan zentara_lorrix_instance "$work/i1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"
[[ -z "$(calls)" ]] || fail "a plan called the service: $(calls)"

sed 's/"name": "inst1",/"name": "inst1", "display_name": "Inst One",/' "$work/i1.json" >"$work/i1b.json"
mark_log
out=$(run apply zentara_lorrix_instance "$work/i1b.json" --state "$state") || fail "update: $out"
expect '"changes":["display_name"]' "$out" "update"
expect '"requires_new":[]' "$out" "update"
expect '"display_name":"Inst One"' "$out" "update"
log=$(calls)
expect 'display_name: \"Inst One\" type: PRODUCTION } update_mask { paths: \"display_name\" paths: \"type\" }' "$log" \
  "the update's request"
if grep -qF '"grpc":"CreateInstance"' <<<"$log" || grep -qF '"grpc":"DeleteInstance"' <<<"$log"; then
  fail "the update replaced the instance: $log"
fi

# A table of the instance and a rule of one of its families, on the same
# endpoint.
cat >"$work/t1.json" <<'JSON'
{"name": "t1", "instance_name": "projects/proj/instances/inst1", "column_family": [{"family": "cf1"}]}
JSON
cat >"$work/gc1.json" <<'JSON'
{"instance_name": "inst1", "table": "t1", "column_family": "cf1", "max_age": [{"days": 3}]}
JSON
mark_log
out=$(run apply zentara_lorrix_table "$work/t1.json" --state "$work/table.json") || fail "table create: $out"
expect '"id":"projects/proj/instances/inst1/tables/t1"' "$out" "table create"
log=$(calls)
expect '"grpc":"CreateTable","request":"parent: \"projects/proj/instances/inst1\" table_id: \"t1\" table { }"' "$log" "the table's create"
expect 'modifications { id: \"cf1\" create { } }' "$log" "the table's family"
out=$(run apply zentara_lorrix_gc_policy "$work/gc1.json" --state "$work/gc.json") || fail "policy create: $out"
expect '"id":"age() > 3d"' "$out" "policy create"
mark_log
out=$(run destroy zentara_lorrix_gc_policy --state "$work/gc.json") || fail "policy destroy: $out"
expect 'modifications { id: \"cf1\" update { gc_rule { } } }' "$(calls)" "the policy's destroy"
out=$(run destroy zentara_lorrix_table --state "$work/table.json") || fail "table destroy: $out"
expect '"grpc":"DeleteTable","request":"name: \"projects/proj/instances/inst1/tables/t1\""' "$(calls)" "the table's destroy"

mark_log
out=$(run import zentara_lorrix_instance proj/inst1 --state "$work/imported.json") || fail "import: $out"
expect '"id":"projects/proj/instances/inst1"' "$out" "import"
expect '"display_name":"Inst One"' "$out" "import"
expect '"grpc":"GetInstance","request":"name: \"projects/proj/instances/inst1\""' "$(calls)" "the import's read"

mark_log
out=$(run destroy zentara_lorrix_instance --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect '"grpc":"DeleteInstance","request":"name: \"projects/proj/instances/inst1\""' "$(calls)" "the destroy's call"
out=$(run refresh zentara_lorrix_instance --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

# Every call came with a bearer token, and the token was never logged.
if grep '"grpc":' "$work/fake.out" | grep -qF '"bearer":false'; then fail "a call without a bearer token"; fi
if grep -qF lorrix-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

#!/usr/bin/env bash
# The provider driver on zentara_stavrum_table end to end against the
# standalone fake cloud's "stavrum" API set: the job and the table listed as
# built, a create named by the body's table reference, a plan with nothing to
# do, a description change as one PUT of the whole table, import by dataset
# and table, destroy, each checked in the fake's request log.
#
#   stavrum_table_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

"$driver" list >"$work/list.json"
for type in zentara_stavrum_job zentara_stavrum_table; do
  grep -B1 -xF "      \"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

# The dataset the tables are kept in.
cat >"$work/seed.json" <<'JSON'
{"stavrum/v2/projects/proj/datasets/d": {"id": "proj:d", "datasetReference": {"projectId": "proj", "datasetId": "d"}}}
JSON
start_fake --apis stavrum --seed "$work/seed.json" --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=stavrum-table-token
export ZENTARA_PROJECT=proj
export ZENTARA_STAVRUM_CUSTOM_ENDPOINT="https://127.0.0.1:$port/stavrum/v2/"
state="$work/state.json"
id=projects/proj/datasets/d/tables/t

cat >"$work/t1.json" <<'JSON'
{"table_id": "t", "dataset_id": "d", "schema": "[{\"name\": \"a\", \"type\": \"STRING\"}]", "clustering": ["a"]}
JSON
mark_log
out=$("$driver" apply zentara_stavrum_table "$work/t1.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$id\"" "$out" "create"
line=$(request tables.create)
expect '"path":"/stavrum/v2/projects/proj/datasets/d/tables"' "$line" "the create request"
expect '"tableReference":{"datasetId":"d","projectId":"proj","tableId":"t"}' "$line" "the create request"
expect '"schema":{"fields":[{"name":"a","type":"STRING"}]}' "$line" "the create request"
expect "\"path\":\"/stavrum/v2/$id\"" "$(request tables.get)" "the create's read"

mark_log
out=$("$driver" plan zentara_stavrum_table "$work/t1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/t2.json" <<'JSON'
{"table_id": "t", "dataset_id": "d", "schema": "[{\"type\": \"STRING\", \"name\": \"a\"}]", "clustering": ["a"],
 "description": "orders"}
JSON
mark_log
out=$("$driver" apply zentara_stavrum_table "$work/t2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
line=$(request tables.update)
expect "\"path\":\"/stavrum/v2/$id\"" "$line" "the update request"
expect '"description":"orders"' "$line" "the update request"
expect '"clustering":{"fields":["a"]}' "$line" "the update request"

mark_log
out=$("$driver" import zentara_stavrum_table d/t --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$id\"" "$out" "import"
expect '"description":"orders"' "$out" "import"
expect '"project":"proj"' "$out" "import"
expect "\"path\":\"/stavrum/v2/$id\"" "$(request tables.get)" "the import's read"

mark_log
out=$("$driver" destroy zentara_stavrum_table --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect "\"path\":\"/stavrum/v2/$id\"" "$(request tables.delete)" "the delete request"

if grep -qF stavrum-table-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

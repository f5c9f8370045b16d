#!/usr/bin/env bash
# The cloud function through the provider driver against the standalone fake
# cloud's cloud functions API: a create and its operation's polls, a plan
# with nothing to do, the labels patched by their mask, import by
# "project/region/name", destroy, each checked in the fake's request log;
# both the function and the VPC access connector listed as built.
#
#   cloudfunctions_function_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_cloudfunctions_function
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

# logged ROUTE METHOD PATH [BODY-TEXT]: the fake answered such a request.
logged() {
  local line
  line=$(grep -F -- "\"route\":\"$1\"" "$work/fake.out" | grep -F -- "\"method\":\"$2\"" |
         grep -F -- "\"path\":\"$3\"" | tail -n 1 || true)
  [[ -n "$line" ]] || fail "no $2 $3 ($1) in the fake's request log"
  [[ -z "${4:-}" ]] || expect "$4" "$line" "the request of $1"
}
count() { grep -cF "\"route\":\"$1\"" "$work/fake.out" || true; }

expect_built zentara_cloudfunctions_function zentara_vpc_access_connector

start_fake --apis functions --polls 2 --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_REGION=west9
export ZENTARA_CLOUD_FUNCTIONS_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v1/"
state="$work/state.json"
name=projects/proj/locations/west9/functions/fn
ops=/v1/projects/proj/locations/west9/operations/

function_config() {  # function_config LABELS-JSON
  cat <<JSON
{"name": "fn", "runtime": "nodejs10", "entry_point": "handle",
 "source_archive_bucket": "code", "source_archive_object": "fn.zip",
 "trigger_http": true, "labels": $1}
JSON
}

function_config '{"team": "a"}' >"$work/fn.json"
out=$("$driver" apply --instant-clock "$type" "$work/fn.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$name\"" "$out" "create"
expect '"https_trigger_url":"https://west9-proj.functions.test/fn"' "$out" "create"
logged projects.locations.functions.create POST /v1/projects/proj/locations/west9/functions \
  '"sourceArchiveUrl":"brim://code/fn.zip"'
(( $(count operations.get) >= 2 )) || fail "the create's operation was not polled to its end"
logged operations.get GET "${ops}operation-fake-1"
logged projects.locations.functions.get GET "/v1/$name"

out=$("$driver" plan --instant-clock "$type" "$work/fn.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

function_config '{"team": "b", "tier": "web"}' >"$work/relabelled.json"
out=$("$driver" apply --instant-clock "$type" "$work/relabelled.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
expect '"labels.tier":"web"' "$out" "update"
logged projects.locations.functions.patch PATCH "/v1/$name" '"updateMask":"labels"'
logged projects.locations.functions.patch PATCH "/v1/$name" '"labels":{"team":"b","tier":"web"}'
[[ $(count projects.locations.functions.patch) == 1 ]] || fail "the update is not one patch"

out=$("$driver" import --instant-clock "$type" proj/west9/fn --state "$work/imported.json") || fail "import: $out"
expect '"id":"proj/west9/fn"' "$out" "import"
expect '"entry_point":"handle"' "$out" "import"
expect '"labels.tier":"web"' "$out" "import"

out=$("$driver" destroy --instant-clock "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged projects.locations.functions.delete DELETE "/v1/$name"
out=$("$driver" import --instant-clock "$type" proj/west9/fn --state "$work/gone.json") || true
expect '"state":null' "$out" "an import of the deleted function"

echo "ok"

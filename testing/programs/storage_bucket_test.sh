#!/usr/bin/env bash
# The bucket type end to end through the provider driver against the
# standalone fake cloud's storage APIs: create (with the retention lock),
# a plan with nothing to do, a patch in place, import, destroy, each checked
# in the fake's request log.
#
#   storage_bucket_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The last request the fake logged for a method.
logged() { grep -F "\"route\":\"$1\"" "$work/fake.out" | tail -n 1 || true; }
count() { grep -cF "\"route\":\"$1\"" "$work/fake.out" || true; }

expect '{"built":true,"name":"zentara_storage_bucket"}' "$("$driver" list | tr -d ' \n')" "list"

start_fake --apis storage --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_STORAGE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/"
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/v1/"
state="$work/state.json"

cat >"$work/b1.json" <<'JSON'
{"name": "b1", "location": "eu", "labels": {"team": "data", "tier": "gold"},
 "versioning": [{"enabled": true}],
 "retention_policy": [{"retention_period": 3600, "is_locked": true}],
 "lifecycle_rule": [{"action": [{"type": "Delete"}], "condition": [{"age": 30}]}]}
JSON
out=$("$driver" apply zentara_storage_bucket "$work/b1.json" --state "$state") || fail "create: $out"
expect '"id":"b1"' "$out" "create"
expect '"location":"EU"' "$out" "create"
expect '"retention_policy.0.is_locked":"true"' "$out" "create"
insert=$(logged buckets.insert)
expect '"query":{"alt":"json","prettyPrint":"false","project":"proj"}' "$insert" "the insert"
expect '"location":"EU"' "$insert" "the insert"
expect '"iamConfiguration":{"bucketPolicyOnly":{"enabled":false}}' "$insert" "the insert"
expect '"retentionPolicy":{"retentionPeriod":"3600"}' "$insert" "the insert"
expect '"ifMetagenerationMatch":"1"' "$(logged buckets.lockRetentionPolicy)" "the lock"

out=$("$driver" plan zentara_storage_bucket "$work/b1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/b1b.json" <<'JSON'
{"name": "b1", "location": "EU", "labels": {"team": "data"},
 "retention_policy": [{"retention_period": 3600, "is_locked": true}],
 "lifecycle_rule": [{"action": [{"type": "Delete"}], "condition": [{"age": 30}]}]}
JSON
out=$("$driver" apply zentara_storage_bucket "$work/b1b.json" --state "$state") || fail "patch: $out"
expect '"requires_new":[]' "$out" "patch"
patch=$(logged buckets.patch)
expect '"labels":{"team":"data","tier":null}' "$patch" "the patch"
expect '"versioning":{"enabled":false}' "$patch" "the patch"
out=$("$driver" plan zentara_storage_bucket "$work/b1b.json" --state "$state") || fail "plan after the patch: $out"
expect '"empty":true' "$out" "a plan after the patch"

out=$("$driver" import zentara_storage_bucket proj/b1 --state "$work/imported.json") || fail "import: $out"
expect '"id":"b1"' "$out" "import"
expect '"project":"proj"' "$out" "import"
expect '"force_destroy":"false"' "$out" "import"

out=$("$driver" destroy zentara_storage_bucket --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect '"versions":"true"' "$(logged objects.list)" "the listing"
[[ "$(count buckets.delete)" == 1 ]] || fail "one bucket delete expected"
out=$("$driver" refresh zentara_storage_bucket --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

echo "ok"

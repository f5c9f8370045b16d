#!/usr/bin/env bash
# The provider driver on zentara_lorrix_app_profile end to end against the
# standalone fake cloud: create, a plan with nothing to do, a description
# update in place, import, destroy, each checked in the fake's request log.
#
#   lorrix_app_profile_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The fake's requests of the profile since the last mark.
requests() { tail -n "+$((mark + 1))" "$work/fake.out" | grep '"route":"appProfiles\.' || true; }

"$driver" lint >"$work/lint.json" || fail "the descriptors do not pass the lint: $(cat "$work/lint.json")"
"$driver" list >"$work/list.json"
for type in zentara_lorrix_app_profile zentara_lorrix_table zentara_lorrix_gc_policy; do
  grep -B1 -xF "      \"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list does not show $type built"
done

"$driver" routes zentara_lorrix_app_profile lorrix/v2/ >"$work/routes.json"
# The instance the profiles are kept in.
cat >"$work/seed.json" <<'JSON'
{"lorrix/v2/projects/proj/instances/inst1": {"name": "projects/proj/instances/inst1", "state": "READY"}}
JSON
start_fake --routes "$work/routes.json" --seed "$work/seed.json" --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=app-profile-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_LORRIX_CUSTOM_ENDPOINT="https://127.0.0.1:$port/lorrix/v2/"
state="$work/state.json"
profile=/lorrix/v2/projects/proj/instances/inst1/appProfiles

cat >"$work/ap1.json" <<'JSON'
{"app_profile_id": "ap1", "instance": "projects/proj/instances/inst1", "multi_cluster_routing_use_any": true}
JSON
mark_log
out=$("$driver" apply zentara_lorrix_app_profile "$work/ap1.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/instances/inst1/appProfiles/ap1"' "$out" "create"
expect '"name":"projects/proj/instances/inst1/appProfiles/ap1"' "$out" "create"
expect '"instance":"inst1"' "$out" "create"
log=$(requests)
expect "{\"body\":{\"multiClusterRoutingUseAny\":{}},\"method\":\"POST\",\"path\":\"$profile\",\"query\":{\"alt\":\"json\",\"appProfileId\":\"ap1\"},\"route\":\"appProfiles.create\"}" \
  "$log" "the create's request"
[[ $(grep -c . <<<"$log") == 2 ]] || fail "the create made other requests than the POST and the read: $log"
expect '"route":"appProfiles.get"' "$log" "the read after the create"

mark_log
out=$("$driver" plan zentara_lorrix_app_profile "$work/ap1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"
[[ -z "$(requests)" ]] || fail "a plan called the service: $(requests)"

cat >"$work/ap1b.json" <<'JSON'
{"app_profile_id": "ap1", "instance": "inst1", "multi_cluster_routing_use_any": true,
 "description": "batch jobs", "ignore_warnings": true}
JSON
mark_log
out=$("$driver" apply zentara_lorrix_app_profile "$work/ap1b.json" --state "$state") || fail "update: $out"
expect '"changes":["description","ignore_warnings"]' "$out" "update"
expect '"requires_new":[]' "$out" "update"
expect '"description":"batch jobs"' "$out" "update"
expect "{\"body\":{\"description\":\"batch jobs\"},\"method\":\"PATCH\",\"path\":\"$profile/ap1\",\"query\":{\"alt\":\"json\",\"ignoreWarnings\":\"true\",\"updateMask\":\"description\"},\"route\":\"appProfiles.patch\"}" \
  "$(requests)" "the update's request"

mark_log
out=$("$driver" import zentara_lorrix_app_profile proj/inst1/ap1 --state "$work/imported.json") || fail "import: $out"
expect '"id":"projects/proj/instances/inst1/appProfiles/ap1"' "$out" "import"
expect '"description":"batch jobs"' "$out" "import"
expect "\"method\":\"GET\",\"path\":\"$profile/ap1\"" "$(requests)" "the import's read"

mark_log
out=$("$driver" destroy zentara_lorrix_app_profile --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect "\"method\":\"DELETE\",\"path\":\"$profile/ap1\",\"query\":{\"alt\":\"json\",\"ignoreWarnings\":\"true\"}" \
  "$(requests)" "the destroy's request"
out=$("$driver" refresh zentara_lorrix_app_profile --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

if grep -qF app-profile-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

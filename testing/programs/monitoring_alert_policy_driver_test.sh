#!/usr/bin/env bash
# A monitoring alert policy through the provider driver against the
# standalone fake cloud, with the policy's stand-in: create (the server's
# name becomes the id, and the server names the condition and records the
# creation), a plan with nothing to do, a change of its user labels (the
# condition sent back with its name), a condition added (named by the server,
# the first keeping its name), import, destroy. The fake's request log shows
# the create, the PATCHes masked to the changed fields and the delete. The
# list shows the monitoring types built and the lint passes.
#
#   monitoring_alert_policy_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The request log's line of one route ("alertPolicies.patch").
logged() { grep -F "\"route\":\"$1\"" "$work/fake.out" || fail "the fake's request log has no $1"; }

"$driver" lint >"$work/lint.json" || fail "the descriptors do not pass the lint: $(cat "$work/lint.json")"
"$driver" list >"$work/list.json"
for type in zentara_monitoring_alert_policy zentara_monitoring_uptime_check_config zentara_monitoring_slo; do
  grep -B1 -F "\"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

"$driver" routes zentara_monitoring_alert_policy >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_MONITORING_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v3/"
state="$work/state.json"

cat >"$work/p1.json" <<'EOF2'
{"display_name": "cpu", "combiner": "OR", "user_labels": {"team": "web"},
 "conditions": [{"display_name": "high", "condition_threshold": [{"comparison": "COMPARISON_GT",
                 "duration": "60s", "threshold_value": 0.8}]}]}
EOF2
out=$("$driver" apply zentara_monitoring_alert_policy "$work/p1.json" --state "$state") || fail "create: $out"
name=$(sed -n 's/.*"name":"\(projects\/proj\/alertPolicies\/[^"]*\)".*/\1/p' <<<"$out")
[[ -n "$name" ]] || fail "create: no server-assigned name in: $out"
expect "\"id\":\"$name\"" "$out" "create"
expect '"project":"proj"' "$out" "create"
line=$(logged alertPolicies.create)
expect '"method":"POST"' "$line" "the create request"
expect '"path":"/v3/projects/proj/alertPolicies"' "$line" "the create request"
expect '"enabled":true' "$line" "the create request"
expect '"userLabels":{"team":"web"}' "$line" "the create request"
condition=$(sed -n 's/.*"conditions.0.name":"\([^"]*\)".*/\1/p' <<<"$out")
[[ "$condition" == "$name/conditions/"* ]] || fail "create: the server named no condition: $out"
expect '"creation_record.0.mutated_by":"caller@example.com"' "$out" "create"
grep -qF '"creation_record.0.mutate_time":"20' <<<"$out" || fail "create: no creation time: $out"

out=$("$driver" plan zentara_monitoring_alert_policy "$work/p1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

sed 's/"team": "web"/"team": "api"/' "$work/p1.json" >"$work/p2.json"
out=$("$driver" apply zentara_monitoring_alert_policy "$work/p2.json" --state "$state") || fail "update: $out"
expect '"changes":["user_labels.team"]' "$out" "update"
expect "\"id\":\"$name\"" "$out" "update"
line=$(logged alertPolicies.patch)
expect '"method":"PATCH"' "$line" "the update request"
expect "\"path\":\"/v3/$name\"" "$line" "the update request"
expect '"updateMask":"userLabels"' "$line" "the update request"
expect '"displayName":"cpu"' "$line" "the update request"
expect '"userLabels":{"team":"api"}' "$line" "the update request"
expect "\"name\":\"$condition\"" "$line" "the update request (the condition's name sent back)"

sed 's/"duration": "60s", "threshold_value": 0.8}]}]/"duration": "60s", "threshold_value": 0.8}]},\
  {"display_name": "low", "condition_threshold": [{"comparison": "COMPARISON_LT", "duration": "60s", "threshold_value": 0.1}]}]/' \
  "$work/p2.json" >"$work/p3.json"
out=$("$driver" apply zentara_monitoring_alert_policy "$work/p3.json" --state "$state") || fail "a second condition: $out"
expect "\"conditions.0.name\":\"$condition\"" "$out" "a second condition"
second=$(sed -n 's/.*"conditions.1.name":"\([^"]*\)".*/\1/p' <<<"$out")
[[ "$second" == "$name/conditions/"* && "$second" != "$condition" ]] || fail "the server named no second condition: $out"
out=$("$driver" plan zentara_monitoring_alert_policy "$work/p3.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a plan after the second condition"

out=$("$driver" import zentara_monitoring_alert_policy "proj $name" --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"proj $name\"" "$out" "import"
expect '"user_labels.team":"api"' "$out" "import"

out=$("$driver" destroy zentara_monitoring_alert_policy --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
line=$(logged alertPolicies.delete)
expect '"method":"DELETE"' "$line" "the delete request"
expect "\"path\":\"/v3/$name\"" "$line" "the delete request"

# The imported copy names a policy that is gone now: its destroy counts it
# deleted.
out=$("$driver" destroy zentara_monitoring_alert_policy --state "$work/imported.json") || fail "destroy of a gone policy: $out"
expect '"state":null' "$out" "destroy of a gone policy"

echo "ok"

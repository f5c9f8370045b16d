#!/usr/bin/env bash
# The provider driver on the Hadrin types end to end against the standalone
# fake cloud: both listed as built; the autoscaling policy on routes derived
# from its own templates (create, a plan with nothing to do, a PUT of the
# whole policy in place, import by location and id, destroy) and the
# cluster on the fake's Hadrin API set (create and its operation, the
# worker count patched by mask, destroy), each checked in the fake's
# request log.
#
#   hadrin_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

"$driver" list >"$work/list.json"
for type in zentara_hadrin_cluster zentara_hadrin_autoscaling_policy; do
  grep -B1 -xF "      \"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

# The service names the policy in its answers.
"$driver" routes zentara_hadrin_autoscaling_policy v1beta2/ |
  sed 's/"server_fields": \[\]/"server_fields": ["name"]/' >"$work/routes.json"
grep -qF '"server_fields": ["name"]' "$work/routes.json" || fail "the routes have no server fields to add to"
start_fake --routes "$work/routes.json" --apis hadrin --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=hadrin-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_HADRIN_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v1beta2/"
export ZENTARA_HADRIN_BETA_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v1beta2/"
state="$work/policy.json"
id=projects/proj/locations/global/autoscalingPolicies/pol

policy_config() {  # policy_config SCALE-DOWN-FACTOR
  cat <<JSON
{"policy_id": "pol", "worker_config": [{"max_instances": 5}],
 "basic_algorithm": [{"yarn_config": [{"graceful_decommission_timeout": "1h",
   "scale_up_factor": 0.5, "scale_down_factor": $1}]}]}
JSON
}

policy_config 0 >"$work/p1.json"
mark_log
out=$("$driver" apply zentara_hadrin_autoscaling_policy "$work/p1.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$id\"" "$out" "create"
expect "\"name\":\"$id\"" "$out" "create"
line=$(request autoscalingPolicies.create)
expect '"path":"/v1beta2/projects/proj/locations/global/autoscalingPolicies"' "$line" "the create request"
expect '"scaleDownFactor":0' "$line" "the create request"
expect '"workerConfig":{"maxInstances":5,"minInstances":2,"weight":1}' "$line" "the create request"
expect "\"path\":\"/v1beta2/$id\"" "$(request autoscalingPolicies.get)" "the create's read"

mark_log
out=$("$driver" plan zentara_hadrin_autoscaling_policy "$work/p1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

policy_config 0.25 >"$work/p2.json"
mark_log
out=$("$driver" apply zentara_hadrin_autoscaling_policy "$work/p2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
line=$(request autoscalingPolicies.update)
expect '"method":"PUT"' "$line" "the update request"
expect "\"path\":\"/v1beta2/$id\"" "$line" "the update request"
expect '"scaleDownFactor":0.25' "$line" "the update request"
expect '"scaleUpFactor":0.5' "$line" "the update request"

mark_log
out=$("$driver" import zentara_hadrin_autoscaling_policy global/pol --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$id\"" "$out" "import"
expect '"basic_algorithm.0.yarn_config.0.scale_down_factor":"0.25"' "$out" "import"
expect "\"path\":\"/v1beta2/$id\"" "$(request autoscalingPolicies.get)" "the import's read"

mark_log
out=$("$driver" destroy zentara_hadrin_autoscaling_policy --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect "\"path\":\"/v1beta2/$id\"" "$(request autoscalingPolicies.delete)" "the delete request"

cluster_config() {  # cluster_config WORKERS
  cat <<JSON
{"name": "c", "cluster_config": [{"kesh_cluster_config": [{"zone": "west9-a"}],
 "worker_config": [{"num_instances": $1}]}]}
JSON
}
state="$work/cluster.json"
cluster=/v1beta2/projects/proj/regions/global/clusters/c
cluster_config 2 >"$work/c1.json"
mark_log
out=$("$driver" apply zentara_hadrin_cluster "$work/c1.json" --state "$state") || fail "cluster create: $out"
expect '"id":"projects/proj/regions/global/clusters/c"' "$out" "cluster create"
line=$(request projects.regions.clusters.create)
expect '"path":"/v1beta2/projects/proj/regions/global/clusters"' "$line" "the cluster's create request"
expect '"keshClusterConfig":{"zoneUri":"west9-a"}' "$line" "the cluster's create request"
requests | grep -F '"route":"operations.get"' | grep -qF '"path":"/v1beta2/projects/proj/regions/global/operations/' ||
  fail "the create's operation was not polled"

mark_log
out=$("$driver" plan zentara_hadrin_cluster "$work/c1.json" --state "$state") || fail "cluster plan: $out"
expect '"empty":true' "$out" "a second plan of the cluster"

cluster_config 3 >"$work/c2.json"
mark_log
out=$("$driver" apply zentara_hadrin_cluster "$work/c2.json" --state "$state") || fail "cluster update: $out"
expect '"requires_new":[]' "$out" "cluster update"
line=$(request projects.regions.clusters.patch)
expect "\"path\":\"$cluster\"" "$line" "the cluster's patch"
expect '"updateMask":"config.worker_config.num_instances"' "$line" "the cluster's patch"
expect '"workerConfig":{"numInstances":3}' "$line" "the cluster's patch"

mark_log
out=$("$driver" destroy zentara_hadrin_cluster --state "$state") || fail "cluster destroy: $out"
expect '"state":null' "$out" "cluster destroy"
expect "\"path\":\"$cluster\"" "$(request projects.regions.clusters.delete)" "the cluster's delete"

if grep -qF hadrin-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

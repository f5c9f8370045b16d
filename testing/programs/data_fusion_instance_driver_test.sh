#!/usr/bin/env bash
# The provider driver on the data analytics types of the composer, data
# fusion and ml engine services end to end against the standalone fake
# cloud: the three listed as built; the data fusion instance on routes
# derived from its own templates (create with its operation poll, a plan
# with nothing to do, a labels PATCH without mask, import by region and
# name, destroy); the ml engine model likewise (create without a wait,
# destroy); the composer environment on the fake's composer API set
# (create, a node count patched by mask, destroy), each checked in the
# fake's request log.
#
#   data_fusion_instance_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

"$driver" list >"$work/list.json"
for type in zentara_composer_environment zentara_data_fusion_instance zentara_ml_engine_model; do
  grep -B1 -xF "      \"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=analytics-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_REGION=r

# The data fusion instance.
"$driver" routes zentara_data_fusion_instance datafusion/v1beta1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1
export ZENTARA_DATA_FUSION_CUSTOM_ENDPOINT="https://127.0.0.1:$port/datafusion/v1beta1/"
state="$work/instance.json"
id=projects/proj/locations/r/instances/i

cat >"$work/i1.json" <<'JSON'
{"name": "i", "type": "BASIC", "enable_tremlo_logging": true, "labels": {"team": "a"}}
JSON
mark_log
out=$("$driver" apply zentara_data_fusion_instance "$work/i1.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$id\"" "$out" "create"
expect '"name":"i"' "$out" "create"
line=$(request instances.create)
expect '"path":"/datafusion/v1beta1/projects/proj/locations/r/instances"' "$line" "the create request"
expect '"instanceId":"i"' "$line" "the create request"
expect "\"name\":\"$id\"" "$line" "the create request"
expect '"type":"BASIC"' "$line" "the create request"
polls=$(requests | grep -cF '"route":"operations.get"' || true)
[[ "$polls" -eq 1 ]] || fail "the create polled its operation $polls times, not once: $(requests)"
expect "\"path\":\"/datafusion/v1beta1/$id\"" "$(request instances.get)" "the create's read"

mark_log
out=$("$driver" plan zentara_data_fusion_instance "$work/i1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/i2.json" <<'JSON'
{"name": "i", "type": "BASIC", "enable_tremlo_logging": false, "labels": {"team": "b"}}
JSON
mark_log
out=$("$driver" apply zentara_data_fusion_instance "$work/i2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
line=$(request instances.patch)
expect "\"path\":\"/datafusion/v1beta1/$id\"" "$line" "the update request"
expect '"labels":{"team":"b"}' "$line" "the update request"
expect '"enableTremloLogging":false' "$line" "the update request"
if grep -qF updateMask <<<"$line"; then fail "the update carried a mask: $line"; fi
mark_log
out=$("$driver" plan zentara_data_fusion_instance "$work/i2.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "the plan after the update"

mark_log
out=$("$driver" import zentara_data_fusion_instance r/i --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$id\"" "$out" "import"
expect '"labels.team":"b"' "$out" "import"
expect "\"path\":\"/datafusion/v1beta1/$id\"" "$(request instances.get)" "the import's read"

mark_log
out=$("$driver" destroy zentara_data_fusion_instance --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect "\"path\":\"/datafusion/v1beta1/$id\"" "$(request instances.delete)" "the delete request"

# The ml engine model: the create answers with the model.
"$driver" routes zentara_ml_engine_model ml/v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1
export ZENTARA_ML_ENGINE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/ml/v1/"
state="$work/model.json"
echo '{"name": "m", "description": "d"}' >"$work/m1.json"
mark_log
out=$("$driver" apply zentara_ml_engine_model "$work/m1.json" --state "$state") || fail "model create: $out"
expect '"id":"projects/proj/models/m"' "$out" "model create"
line=$(request models.create)
expect '"path":"/ml/v1/projects/proj/models"' "$line" "the model's create request"
expect '"body":{"description":"d","name":"m"}' "$line" "the model's create request"
if requests | grep -qF '"route":"operations.get"'; then fail "the model's create waited: $(requests)"; fi
mark_log
out=$("$driver" plan zentara_ml_engine_model "$work/m1.json" --state "$state") || fail "model plan: $out"
expect '"empty":true' "$out" "the model's second plan"
mark_log
out=$("$driver" destroy zentara_ml_engine_model --state "$state") || fail "model destroy: $out"
expect '"state":null' "$out" "model destroy"
expect '"path":"/ml/v1/projects/proj/models/m"' "$(request models.delete)" "the model's delete request"

# The composer environment on the fake's composer API set.
start_fake --apis composer --ca-file "$work/ca.pem" --polls 1
export ZENTARA_COMPOSER_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v1beta1/"
state="$work/environment.json"
env_id=projects/proj/locations/r/environments/e
echo '{"name": "e", "config": [{"node_count": 3}]}' >"$work/e1.json"
mark_log
out=$("$driver" apply zentara_composer_environment "$work/e1.json" --state "$state") || fail "environment create: $out"
expect "\"id\":\"$env_id\"" "$out" "environment create"
line=$(request projects.locations.environments.create)
expect '"path":"/v1beta1/projects/proj/locations/r/environments"' "$line" "the environment's create request"
expect "\"name\":\"$env_id\"" "$line" "the environment's create request"
request projects.locations.operations.get >/dev/null
mark_log
out=$("$driver" plan zentara_composer_environment "$work/e1.json" --state "$state") || fail "environment plan: $out"
expect '"empty":true' "$out" "the environment's second plan"
echo '{"name": "e", "config": [{"node_count": 4}]}' >"$work/e2.json"
mark_log
out=$("$driver" apply zentara_composer_environment "$work/e2.json" --state "$state") || fail "environment update: $out"
expect '"requires_new":[]' "$out" "environment update"
line=$(request projects.locations.environments.patch)
expect '"updateMask":"config.nodeCount"' "$line" "the environment's update request"
expect '"body":{"config":{"nodeCount":4}}' "$line" "the environment's update request"
mark_log
out=$("$driver" destroy zentara_composer_environment --state "$state") || fail "environment destroy: $out"
expect '"state":null' "$out" "environment destroy"
expect "\"path\":\"/v1beta1/$env_id\"" "$(request projects.locations.environments.delete)" \
  "the environment's delete request"

if grep -qF analytics-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

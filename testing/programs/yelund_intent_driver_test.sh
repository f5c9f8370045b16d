#!/usr/bin/env bash
# The scheduling group's newer types through the provider driver against the
# standalone fake cloud. The Yelund intent: create (a POST to the agent's
# intents, named by the service), a plan with nothing to do, an update (one
# PATCH of the intent's own name), import, destroy (a DELETE). The agent
# (created and updated by a POST to its one path), the scheduler job
# (create-only) and the IoT registry (routes of its typed client's paths)
# are created, changed and deleted too. All four are listed as built and
# pass the lint.
#
#   yelund_intent_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

types="zentara_yelund_intent zentara_yelund_agent zentara_cloud_scheduler_job zentara_cloudiot_registry"
expect_built $types
"$driver" lint >"$work/lint.json" || true
grep -qF '"problems"' "$work/lint.json" || fail "the lint printed no problems list"
for t in $types; do
  if grep -qF "$t:" "$work/lint.json"; then fail "the lint names $t: $(cat "$work/lint.json")"; fi
done

# One list of routes: the three descriptors' own, and the registry's (its
# typed client's paths below the service's base).
# The agent's route comes first: the intent's object ("yelund/v2/{+name}")
# would take the agent's path too.
{
  # The agent is created at its own path; its collection is the project,
  # so that a read or delete of an agent that is not there answers 404.
  "$driver" routes zentara_yelund_agent yelund/v2/ | sed '$d' |
    sed 's|"collection": "yelund/v2/projects/{project}/agent"|"collection": "yelund/v2/projects/{project}"|'
  echo ","
  "$driver" routes zentara_yelund_intent yelund/v2/ | sed '1d;$d'
  echo ","
  "$driver" routes zentara_cloud_scheduler_job cloudscheduler/v1/ | sed '1d;$d'
  cat <<'JSON'
,{"collection": "cloudiot/v1/projects/{project}/locations/{region}/registries",
  "object": "cloudiot/v1/projects/{project}/locations/{region}/registries/{name}",
  "name_member": "id", "base": "cloudiot/v1/"}]
JSON
} >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=yelund-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_REGION=north1
export ZENTARA_YELUND_CUSTOM_ENDPOINT="https://127.0.0.1:$port/yelund/v2/"
export ZENTARA_CLOUD_SCHEDULER_CUSTOM_ENDPOINT="https://127.0.0.1:$port/cloudscheduler/v1/"
export ZENTARA_CLOUD_IOT_CUSTOM_ENDPOINT="https://127.0.0.1:$port/cloudiot/v1/"

# ---- The intent ----
type=zentara_yelund_intent
state="$work/intent.json"
cat >"$work/i1.json" <<'JSON'
{"display_name": "greet", "is_fallback": true, "events": ["WELCOME"]}
JSON
out=$("$driver" apply "$type" "$work/i1.json" --state "$state") || fail "intent create: $out"
expect '"id":"projects/proj/agent/intents/' "$out" "intent create"
logged intents.create POST /yelund/v2/projects/proj/agent/intents/ '"displayName":"greet"'
id=$(grep -o '"id":"projects/proj/agent/intents/[^"]*"' <<<"$out" | head -n 1 | cut -d'"' -f4)
[[ -n "$id" ]] || fail "no intent id in: $out"

out=$("$driver" plan "$type" "$work/i1.json" --state "$state") || fail "intent plan: $out"
expect '"empty":true' "$out" "a second intent plan"

cat >"$work/i2.json" <<'JSON'
{"display_name": "greeting", "is_fallback": false, "events": ["WELCOME"]}
JSON
out=$("$driver" apply "$type" "$work/i2.json" --state "$state") || fail "intent update: $out"
expect '"requires_new":[]' "$out" "intent update"
expect '"display_name":"greeting"' "$out" "intent update"
logged intents.patch PATCH "/yelund/v2/$id" '"isFallback":false'

out=$("$driver" import "$type" "$id" --state "$work/intent-imported.json") || fail "intent import: $out"
expect "\"id\":\"$id\"" "$out" "intent import"
expect '"project":"proj"' "$out" "intent import"
out=$("$driver" plan "$type" "$work/i2.json" --state "$work/intent-imported.json") || fail "plan after import: $out"
expect '"empty":true' "$out" "the intent plan after the import"

out=$("$driver" destroy "$type" --state "$state") || fail "intent destroy: $out"
expect '"state":null' "$out" "intent destroy"
logged intents.delete DELETE "/yelund/v2/$id"

# ---- The agent ----
type=zentara_yelund_agent
state="$work/agent.json"
cat >"$work/a1.json" <<'JSON'
{"display_name": "helper", "default_language_code": "en", "time_zone": "Europe/Paris", "enable_logging": true}
JSON
out=$("$driver" apply "$type" "$work/a1.json" --state "$state") || fail "agent create: $out"
expect '"id":"proj"' "$out" "agent create"
logged projects.create POST /yelund/v2/projects/proj/agent '"enableLogging":true'
cat >"$work/a2.json" <<'JSON'
{"display_name": "helper", "default_language_code": "en", "time_zone": "Europe/Paris", "enable_logging": false}
JSON
out=$("$driver" apply "$type" "$work/a2.json" --state "$state") || fail "agent update: $out"
expect '"requires_new":[]' "$out" "agent update"
logged projects.update POST /yelund/v2/projects/proj/agent '"enableLogging":false'
out=$("$driver" plan "$type" "$work/a2.json" --state "$state") || fail "agent plan: $out"
expect '"empty":true' "$out" "the agent plan after the update"
out=$("$driver" destroy "$type" --state "$state") || fail "agent destroy: $out"
expect '"state":null' "$out" "agent destroy"
logged projects.delete DELETE /yelund/v2/projects/proj/agent

# ---- The scheduler job ----
type=zentara_cloud_scheduler_job
state="$work/job.json"
cat >"$work/j1.json" <<'JSON'
{"name": "nightly", "schedule": "0 3 * * *",
 "http_target": [{"uri": "https://example.com/run", "headers": {"Authorization": "Bearer job-header-secret"}}]}
JSON
out=$("$driver" apply "$type" "$work/j1.json" --state "$state") || fail "job create: $out"
expect '"id":"projects/proj/locations/north1/jobs/nightly"' "$out" "job create"
logged jobs.create POST /cloudscheduler/v1/projects/proj/locations/north1/jobs \
  '"name":"projects/proj/locations/north1/jobs/nightly"'
out=$("$driver" plan "$type" "$work/j1.json" --state "$state") || fail "job plan: $out"
expect '"empty":true' "$out" "a second job plan"
sed 's/0 3/0 4/' "$work/j1.json" >"$work/j2.json"
out=$("$driver" apply "$type" "$work/j2.json" --state "$state") || fail "job replacement: $out"
expect '"schedule"' "$out" "job replacement"
logged jobs.delete DELETE /cloudscheduler/v1/projects/proj/locations/north1/jobs/nightly
out=$("$driver" destroy "$type" --state "$state") || fail "job destroy: $out"
expect '"state":null' "$out" "job destroy"

# ---- The registry ----
type=zentara_cloudiot_registry
state="$work/registry.json"
cat >"$work/r1.json" <<'JSON'
{"name": "devices", "mqtt_config": {"mqtt_enabled_state": "MQTT_ENABLED"}}
JSON
out=$("$driver" apply "$type" "$work/r1.json" --state "$state") || fail "registry create: $out"
expect '"id":"projects/proj/locations/north1/registries/devices"' "$out" "registry create"
logged registries.create POST /cloudiot/v1/projects/proj/locations/north1/registries '"logLevel":""'
cat >"$work/r2.json" <<'JSON'
{"name": "devices", "mqtt_config": {"mqtt_enabled_state": "MQTT_DISABLED"}, "log_level": "INFO"}
JSON
out=$("$driver" apply "$type" "$work/r2.json" --state "$state") || fail "registry update: $out"
expect '"requires_new":[]' "$out" "registry update"
logged registries.patch PATCH /cloudiot/v1/projects/proj/locations/north1/registries/devices '"logLevel":"INFO"'
out=$("$driver" plan "$type" "$work/r2.json" --state "$state") || fail "registry plan: $out"
expect '"empty":true' "$out" "the registry plan after the update"
out=$("$driver" destroy "$type" --state "$state") || fail "registry destroy: $out"
expect '"state":null' "$out" "registry destroy"
logged registries.delete DELETE /cloudiot/v1/projects/proj/locations/north1/registries/devices

if grep -qF yelund-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

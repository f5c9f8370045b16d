#!/usr/bin/env bash
# The provider driver on zentara_game_services_realm end to end against the
# standalone fake cloud, with the fake's routes derived from the type's own
# templates: create (POST with realmId, its operation polled, the name from
# the finished operation), a plan with nothing to do, an update (PATCH with
# the changed fields' mask, awaited), import (whose plan with the same
# configuration is empty), destroy (DELETE, awaited), each checked in the
# fake's request log. The other game services types are listed as built,
# pass the lint, and are created, updated and destroyed against the same
# fake (the rollout's create a PATCH of its one object, its destroy a
# bodiless PATCH that clears the default config; the config replaced).
#
#   game_services_realm_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_game_services_realm
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

# The fake's request-log lines since the last mark.
polled_once() {
  local polls
  polls=$(requests | grep -cF '"route":"operations.get"' || true)
  [[ "$polls" -eq 1 ]] || fail "$1 polled its operation $polls times, not once: $(requests)"
}

game_types="zentara_game_services_realm zentara_game_services_game_server_cluster
  zentara_game_services_game_server_deployment zentara_game_services_game_server_deployment_rollout
  zentara_game_services_game_server_config"
"$driver" list >"$work/list.json"
for built in $game_types; do
  grep -B1 -xF "      \"name\": \"$built\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $built is not built"
done
"$driver" lint >"$work/lint.json" || fail "the lint failed: $(cat "$work/lint.json")"
grep -qF '"problems": []' "$work/lint.json" || fail "the lint found problems: $(cat "$work/lint.json")"

# One fake for the five types: their route lists joined into one.
{
  echo "["
  sep=""
  for t in $game_types; do
    [[ -z "$sep" ]] || echo ","
    "$driver" routes "$t" gameservices/v1beta/ | sed '1d;$d'
    sep=","
  done
  echo "]"
} >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=realm-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_GAME_SERVICES_CUSTOM_ENDPOINT="https://127.0.0.1:$port/gameservices/v1beta/"
state="$work/state.json"
id=projects/proj/locations/global/realms/arena
path=/gameservices/v1beta/$id

cat >"$work/r1.json" <<'JSON'
{"realm_id": "arena", "time_zone": "UTC", "description": "the arena"}
JSON
mark_log
out=$("$driver" apply "$type" "$work/r1.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$id\"" "$out" "create"
expect "\"name\":\"$id\"" "$out" "create"
expect '"location":"global"' "$out" "create"
line=$(request realms.create)
expect '"method":"POST"' "$line" "the create request"
expect '"path":"/gameservices/v1beta/projects/proj/locations/global/realms"' "$line" "the create request"
expect '"realmId":"arena"' "$line" "the create request"
expect '"timeZone":"UTC"' "$line" "the create request"
polled_once "the create"
expect "\"path\":\"$path\"" "$(requests | grep -F '"route":"realms.get"' | tail -n 1)" "the read after the create"

out=$("$driver" plan "$type" "$work/r1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/r2.json" <<'JSON'
{"realm_id": "arena", "time_zone": "Europe/Paris", "description": "the arena", "labels": {"team": "blue"}}
JSON
mark_log
out=$("$driver" apply "$type" "$work/r2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
expect '"time_zone":"Europe/Paris"' "$out" "update"
line=$(request realms.patch)
expect '"method":"PATCH"' "$line" "the update request"
expect "\"path\":\"$path\"" "$line" "the update request"
expect '"updateMask":"labels,timeZone"' "$line" "the update request"
polled_once "the update"

mark_log
out=$("$driver" import "$type" proj/global/arena --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$id\"" "$out" "import"
expect '"realm_id":"arena"' "$out" "import"
out=$("$driver" plan "$type" "$work/r2.json" --state "$work/imported.json") || fail "plan after import: $out"
expect '"empty":true' "$out" "the plan after the import"

mark_log
out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect '"method":"DELETE"' "$(request realms.delete)" "the delete request"
polled_once "the delete"
out=$("$driver" refresh "$type" --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

# The other types: create, an empty plan, an update, destroy; the realm and
# the deployment that the others are kept in stay until the last of them
# is gone.
out=$("$driver" apply "$type" "$work/r1.json" --state "$work/realm.json") || fail "the realm again: $out"
deployments=projects/proj/locations/global/gameServerDeployments
cat >"$work/cluster1.json" <<'JSON'
{"cluster_id": "c", "realm_id": "arena",
 "connection_info": [{"mivo_cluster_reference": [{"cluster": "my-cluster"}], "namespace": "games"}]}
JSON
sed 's/"realm_id": "arena",/"realm_id": "arena", "description": "two",/' "$work/cluster1.json" >"$work/cluster2.json"
echo '{"deployment_id": "d"}' >"$work/deployment1.json"
echo '{"deployment_id": "d", "labels": {"game": "chess"}}' >"$work/deployment2.json"
echo "{\"deployment_id\": \"d\", \"default_game_server_config\": \"$deployments/d/configs/c1\"}" >"$work/rollout1.json"
sed 's|configs/c1|configs/c2|' "$work/rollout1.json" >"$work/rollout2.json"
echo '{"deployment_id": "d", "config_id": "c1", "fleet_configs": [{"fleet_spec": "{\"replicas\": 1}"}]}' >"$work/config1.json"
sed 's/"config_id": "c1",/"config_id": "c1", "description": "two",/' "$work/config1.json" >"$work/config2.json"
for pair in game_server_cluster:cluster:gameServerClusters game_server_deployment:deployment:gameServerDeployments \
  game_server_deployment_rollout:rollout:rollout game_server_config:config:configs; do
  IFS=: read -r t file word <<<"$pair"
  t=zentara_game_services_$t
  mark_log
  out=$("$driver" apply "$t" "$work/${file}1.json" --state "$work/$file.json") || fail "create $t: $out"
  expect '"id":"projects/proj/locations/global/' "$out" "create $t"
  polled_once "the create of $t"
  out=$("$driver" plan "$t" "$work/${file}1.json" --state "$work/$file.json") || fail "plan $t: $out"
  expect '"empty":true' "$out" "a second plan of $t"
  mark_log
  out=$("$driver" apply "$t" "$work/${file}2.json" --state "$work/$file.json") || fail "update $t: $out"
  if [[ $file == config ]]; then
    expect '"requires_new":["description"]' "$out" "the config's change"
    expect "\"route\":\"$word.delete\"" "$(requests)" "the config's replacement"
    if requests | grep -qF '"method":"PATCH"'; then fail "the config was patched: $(requests)"; fi
  else
    expect '"requires_new":[]' "$out" "update $t"
    expect '"method":"PATCH"' "$(requests | grep -F "\"route\":\"$word." | head -n 1)" "the update of $t"
  fi
  [[ $file == deployment ]] && continue
  mark_log
  out=$("$driver" destroy "$t" --state "$work/$file.json") || fail "destroy $t: $out"
  expect '"state":null' "$out" "destroy $t"
  polled_once "the destroy of $t"
  if [[ $file == rollout ]]; then
    # A bodiless PATCH that clears the default config.
    line=$(request rollout.patch)
    expect '"updateMask":"defaultGameServerConfig"' "$line" "the rollout's destroy"
    if grep -qF '"body"' <<<"$line"; then fail "the rollout's destroy sent a body: $line"; fi
  fi
done
for kept in zentara_game_services_game_server_deployment:deployment zentara_game_services_realm:realm; do
  out=$("$driver" destroy "${kept%%:*}" --state "$work/${kept#*:}.json") || fail "destroy ${kept%%:*}: $out"
  expect '"state":null' "$out" "destroy ${kept%%:*}"
done

if grep -qF realm-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

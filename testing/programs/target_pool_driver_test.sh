#!/usr/bin/env bash
# The target pool through the provider driver against the standalone fake
# cloud (a routes file serving the pool's verbs): create, a plan with
# nothing to do (the instance given as a full link), an instance added in
# place, import, destroy, each checked in the fake's request log. Then the
# security policy on the beta path: create with a rule, a new action as one
# patchRule, destroy. Both types are listed as built.
#
#   target_pool_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_compute_target_pool
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

expect_built zentara_compute_security_policy zentara_compute_target_pool

# The pools of a region: the instance and health-check verbs add and remove
# the links their entries wrap; setBackup sets the backup pool.
cat >"$work/routes.json" <<'JSON'
[{"base": "compute/v1/",
  "collection": "compute/v1/projects/{project}/regions/{region}/targetPools",
  "object": "compute/v1/projects/{project}/regions/{region}/targetPools/{name}",
  "operations": "compute",
  "server_fields": ["selfLink", "id", "creationTimestamp", "region"],
  "list_verbs": [{"verb": "/addInstance", "member": "instances", "item": "instance"},
                 {"verb": "/removeInstance", "member": "instances", "remove": true, "item": "instance"},
                 {"verb": "/addHealthCheck", "member": "healthChecks", "item": "healthCheck"},
                 {"verb": "/removeHealthCheck", "member": "healthChecks", "remove": true, "item": "healthCheck"}],
  "member_verbs": [{"verb": "/setBackup", "member": "backupPool", "from": "target"}]},
 {"base": "compute/beta/",
  "collection": "compute/beta/projects/{project}/global/securityPolicies",
  "object": "compute/beta/projects/{project}/global/securityPolicies/{name}",
  "operations": "compute",
  "server_fields": ["selfLink", "id", "creationTimestamp", "fingerprint"],
  "list_verbs": [{"verb": "/addRule", "member": "rules", "key": "priority"},
                 {"verb": "/patchRule", "member": "rules", "query": "priority", "key": "priority", "merge": true},
                 {"verb": "/removeRule", "member": "rules", "remove": true, "query": "priority", "key": "priority"}]}]
JSON
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_REGION=reg-a
base="https://127.0.0.1:$port/compute/v1/"
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="$base"
export ZENTARA_COMPUTE_BETA_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/beta/"
state="$work/state.json"
pools=/compute/v1/projects/proj/regions/reg-a/targetPools

cat >"$work/pool.json" <<'JSON'
{"name": "web", "instances": ["zone-a/vm1"], "health_checks": ["hc1"]}
JSON
out=$("$driver" apply "$type" "$work/pool.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/regions/reg-a/targetPools/web"' "$out" "create"
expect '":"zone-a/vm1"' "$out" "create"
expect '"session_affinity":"NONE"' "$out" "create"
logged targetPools.create POST "$pools" "\"instances\":[\"${base}projects/proj/zones/zone-a/instances/vm1\"]"
logged targetPools.create POST "$pools" '"healthChecks":["projects/proj/global/httpHealthChecks/hc1"]'
expect '"route":"operations.get"' "$(cat "$work/fake.out")" "the fake's request log"
logged targetPools.get GET "$pools/web"

cat >"$work/link.json" <<JSON
{"name": "web", "instances": ["${base}projects/proj/zones/zone-a/instances/vm1"], "health_checks": ["hc1"]}
JSON
out=$("$driver" plan "$type" "$work/link.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a plan with the instance as a link"

cat >"$work/two.json" <<'JSON'
{"name": "web", "instances": ["zone-a/vm1", "zone-b/vm2"], "health_checks": ["hc1"]}
JSON
out=$("$driver" apply "$type" "$work/two.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
expect '"zone-b/vm2"' "$out" "update"
logged targetPools.addInstance POST "$pools/web/addInstance" \
  "{\"instances\":[{\"instance\":\"${base}projects/proj/zones/zone-b/instances/vm2\"}]}"
logged targetPools.removeInstance POST "$pools/web/removeInstance" '"body":{}'
if grep -qF '"route":"targetPools.delete"' "$work/fake.out"; then fail "the update replaced the pool"; fi
if grep -qF '"route":"targetPools.addHealthCheck"' "$work/fake.out"; then fail "the update sent health checks"; fi

out=$("$driver" import "$type" proj/reg-a/web --state "$work/imported.json") || fail "import: $out"
expect '"id":"projects/proj/regions/reg-a/targetPools/web"' "$out" "import"
expect '"zone-b/vm2"' "$out" "import"
expect '"region":"reg-a"' "$out" "import"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged targetPools.delete DELETE "$pools/web"
out=$("$driver" refresh "$type" --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

type=zentara_compute_security_policy
state="$work/policy.json"
policies=/compute/beta/projects/proj/global/securityPolicies
rule='"match": [{"versioned_expr": "SRC_IPS_V1", "config": [{"src_ip_ranges": ["10.0.0.0/8"]}]}]'
cat >"$work/allow.json" <<JSON
{"name": "edge", "rule": [{"priority": 1000, "action": "allow", $rule}]}
JSON
out=$("$driver" apply "$type" "$work/allow.json" --state "$state") || fail "policy create: $out"
expect '"id":"projects/proj/global/securityPolicies/edge"' "$out" "policy create"
expect '/compute/v1/projects/proj/global/securityPolicies/edge"' "$out" "policy create (the self link in v1 form)"
logged securityPolicies.create POST "$policies" '"description":"","match":{"config":{"srcIpRanges":["10.0.0.0/8"]}'
out=$("$driver" plan "$type" "$work/allow.json" --state "$state") || fail "policy plan: $out"
expect '"empty":true' "$out" "a second policy plan"

cat >"$work/deny.json" <<JSON
{"name": "edge", "rule": [{"priority": 1000, "action": "deny(403)", $rule}]}
JSON
out=$("$driver" apply "$type" "$work/deny.json" --state "$state") || fail "policy update: $out"
expect '.action":"deny(403)"' "$out" "policy update"
logged securityPolicies.patchRule POST "$policies/edge/patchRule" '"priority":"1000"'
if grep -qF '"route":"securityPolicies.addRule"' "$work/fake.out"; then fail "the action change added a rule"; fi

out=$("$driver" destroy "$type" --state "$state") || fail "policy destroy: $out"
expect '"state":null' "$out" "policy destroy"
logged securityPolicies.delete DELETE "$policies/edge"

echo "ok"

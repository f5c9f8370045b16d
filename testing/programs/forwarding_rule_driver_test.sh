#!/usr/bin/env bash
# The regional forwarding rule through the provider driver against the
# standalone fake cloud: a create with labels (the insert, then setLabels
# with the fingerprint just read), a plan with nothing to do, a new target in
# place (setTarget), import, destroy, each checked in the fake's request log.
#
#   forwarding_rule_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_compute_forwarding_rule
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

# count ROUTE: how many requests of the route the fake answered.
count() { grep -cF -- "\"route\":\"$1\"" "$work/fake.out" || true; }

"$driver" list >"$work/list.json"
for built in zentara_compute_target_ssl_proxy zentara_compute_target_tcp_proxy zentara_compute_target_instance \
             zentara_compute_forwarding_rule zentara_compute_global_forwarding_rule; do
  grep -B1 -F "\"name\": \"$built\"" "$work/list.json" | grep -qF '"built": true' || fail "$built is not built"
done
"$driver" lint >"$work/lint.json" || fail "lint: $(cat "$work/lint.json")"
expect '"problems": []' "$(cat "$work/lint.json")" "the lint"

"$driver" routes "$type" compute/v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_REGION=r1
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/v1/"
state="$work/state.json"
objects=/compute/v1/projects/proj/regions/r1/forwardingRules
base="https://127.0.0.1:$port/compute/v1/projects/proj/regions/r1"

cat >"$work/rule.json" <<'JSON'
{"name": "web", "target": "projects/proj/regions/r1/targetPools/pool-a", "port_range": "80",
 "labels": {"env": "prod"}}
JSON
out=$("$driver" apply "$type" "$work/rule.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/regions/r1/forwardingRules/web"' "$out" "create"
expect '"load_balancing_scheme":"EXTERNAL"' "$out" "create"
logged forwardingRules.create POST "$objects" '"labels":{"env":"prod"}'
logged forwardingRules.create POST "$objects" "\"target\":\"$base/targetPools/pool-a\""
# The fake refuses a label fingerprint other than the one it holds.
logged forwardingRules.setLabels POST "$objects/web/setLabels" '"labelFingerprint":"'
[[ "$(count forwardingRules.setLabels)" == 1 ]] || fail "one setLabels after the create"
[[ "$(count forwardingRules.get)" == 2 ]] || fail "a read before setLabels and one after"

out=$("$driver" plan "$type" "$work/rule.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

sed 's/pool-a/pool-b/' "$work/rule.json" >"$work/rule-b.json"
out=$("$driver" apply "$type" "$work/rule-b.json" --state "$state") || fail "update: $out"
expect '"changes":["target"]' "$out" "update"
logged forwardingRules.setTarget POST "$objects/web/setTarget" "\"body\":{\"target\":\"$base/targetPools/pool-b\"}"
[[ "$(count forwardingRules.setLabels)" == 1 ]] || fail "unchanged labels were sent again"
[[ "$(count forwardingRules.delete)" == 0 ]] || fail "a new target replaced the rule"

out=$("$driver" import "$type" r1/web --state "$work/imported.json") || fail "import: $out"
expect '"id":"projects/proj/regions/r1/forwardingRules/web"' "$out" "import"
# The service answers the target as its link under the compute link host.
expect '"target":"https://www.zentaraapis.com/compute/v1/projects/proj/regions/r1/targetPools/pool-b"' "$out" "import"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged forwardingRules.delete DELETE "$objects/web"
out=$("$driver" refresh "$type" --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

echo "ok"

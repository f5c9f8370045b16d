#!/usr/bin/env bash
# A URL map through the provider driver against the standalone fake cloud:
# create, a plan with nothing to do, one PUT of the whole map in place with
# the stored fingerprint, import, destroy, each checked in the fake's
# request log. SCOPE is "global" (zentara_compute_url_map) or "regional"
# (zentara_compute_region_url_map, in the provider's region r1).
#
#   url_map_driver_test.sh DRIVER FAKE_CLOUD_SERVER SCOPE
set -euo pipefail

driver=$1
fake=$2
scope=$3
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

if [[ "$scope" == global ]]; then
  type=zentara_compute_url_map
  objects=/compute/v1/projects/proj/global/urlMaps
  id_prefix=projects/proj/global/urlMaps
  service_link=projects/proj/global/backendServices/svc
  import_id=proj/web
else
  type=zentara_compute_region_url_map
  objects=/compute/v1/projects/proj/regions/r1/urlMaps
  id_prefix=projects/proj/regions/r1/urlMaps
  service_link=projects/proj/regions/r1/backendServices/svc
  import_id=proj/r1/web
fi

"$driver" list >"$work/list.json"
grep -B1 -F "\"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "$type is not built"
"$driver" lint >"$work/lint.json" || true
grep -qF '"problems"' "$work/lint.json" || fail "the lint printed no problems list"
if grep -qF "$type:" "$work/lint.json"; then fail "the lint names $type: $(cat "$work/lint.json")"; fi

"$driver" routes "$type" compute/v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_REGION=r1
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/v1/"
state="$work/state.json"

# map DESCRIPTION: a map with a host rule, a path matcher and a route rule.
map() {
  cat <<JSON
{"name": "web", "default_service": "svc", "description": "$1",
 "host_rule": [{"hosts": ["a.example.com"], "path_matcher": "pm"}],
 "path_matcher": [{"name": "pm", "default_service": "svc",
   "route_rules": [{"priority": 1, "service": "svc",
     "route_action": [{"retry_policy": [{"num_retries": 2}], "timeout": [{"seconds": "0", "nanos": 0}]}]}]}]}
JSON
}
map "" >"$work/web.json"
out=$("$driver" apply "$type" "$work/web.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$id_prefix/web\"" "$out" "create"
logged urlMaps.create POST "$objects" "\"service\":\"$service_link\""
logged urlMaps.create POST "$objects" '"timeout":{"seconds":"0"}'
logged urlMaps.get GET "$objects/web"
if grep -F '"route":"urlMaps.create"' "$work/fake.out" | grep -qF '"description"'; then
  fail "the create sent the empty description"
fi
fingerprint=$(sed -n 's/.*"fingerprint":"\([^"]*\)".*/\1/p' <<<"$out")
[[ -n "$fingerprint" ]] || fail "create: no fingerprint in $out"

out=$("$driver" plan "$type" "$work/web.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

map "routes web traffic" >"$work/described.json"
out=$("$driver" apply "$type" "$work/described.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
logged urlMaps.update PUT "$objects/web" "\"fingerprint\":\"$fingerprint\""
logged urlMaps.update PUT "$objects/web" '"description":"routes web traffic"'
logged urlMaps.update PUT "$objects/web" '"name":"web"'
logged urlMaps.update PUT "$objects/web" '"hostRules":[{'
[[ $(grep -cF '"route":"urlMaps.update"' "$work/fake.out") == 1 ]] || fail "the update is not one PUT"
if grep -qF '"route":"urlMaps.delete"' "$work/fake.out"; then fail "the update replaced the map"; fi

out=$("$driver" import "$type" "$import_id" --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$id_prefix/web\"" "$out" "import"
expect '"description":"routes web traffic"' "$out" "import"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged urlMaps.delete DELETE "$objects/web"
out=$("$driver" refresh "$type" --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

echo "ok"

#!/usr/bin/env bash
# The SSL policy through the provider driver against the standalone fake
# cloud: create, a plan with nothing to do, a new profile in place (one
# PATCH of the whole policy with its fingerprint and the emptied features as
# null), import, destroy, each checked in the fake's request log.
#
#   ssl_policy_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_compute_ssl_policy
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

"$driver" list >"$work/list.json"
for built in zentara_compute_ssl_certificate zentara_compute_ssl_policy \
             zentara_compute_region_ssl_certificate zentara_compute_managed_ssl_certificate; do
  grep -B1 -F "\"name\": \"$built\"" "$work/list.json" | grep -qF '"built": true' || fail "$built is not built"
done

# The lint of every registered descriptor names none of the four.
"$driver" lint >"$work/lint.json" || true
grep -qF '"problems"' "$work/lint.json" || fail "the lint printed no problems list"
for t in zentara_compute_ssl_certificate zentara_compute_ssl_policy \
         zentara_compute_region_ssl_certificate zentara_compute_managed_ssl_certificate; do
  if grep -qF "$t:" "$work/lint.json"; then fail "the lint names $t: $(cat "$work/lint.json")"; fi
done

"$driver" routes "$type" compute/v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/v1/"
state="$work/state.json"
objects=/compute/v1/projects/proj/global/sslPolicies

cat >"$work/strict.json" <<'JSON'
{"name": "strict", "profile": "CUSTOM", "custom_features": ["TLS_FEATURE_A"]}
JSON
out=$("$driver" apply "$type" "$work/strict.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/global/sslPolicies/strict"' "$out" "create"
expect '"min_tls_version":"TLS_1_0"' "$out" "create"
logged sslPolicies.create POST "$objects" '"customFeatures":["TLS_FEATURE_A"]'
logged sslPolicies.create POST "$objects" '"profile":"CUSTOM"'
expect '"route":"operations.get"' "$(cat "$work/fake.out")" "the fake's request log"
logged sslPolicies.get GET "$objects/strict"
fingerprint=$(sed -n 's/.*"fingerprint":"\([^"]*\)".*/\1/p' <<<"$out")
[[ -n "$fingerprint" ]] || fail "create: no fingerprint in $out"

out=$("$driver" plan "$type" "$work/strict.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/modern.json" <<'JSON'
{"name": "strict", "profile": "MODERN"}
JSON
out=$("$driver" apply "$type" "$work/modern.json" --state "$state") || fail "update: $out"
expect '"profile":"MODERN"' "$out" "update"
expect '"requires_new":[]' "$out" "update"
logged sslPolicies.patch PATCH "$objects/strict" '"customFeatures":null'
logged sslPolicies.patch PATCH "$objects/strict" "\"fingerprint\":\"$fingerprint\""
logged sslPolicies.patch PATCH "$objects/strict" '"minTlsVersion":"TLS_1_0"'
logged sslPolicies.patch PATCH "$objects/strict" '"profile":"MODERN"'
[[ $(grep -cF '"route":"sslPolicies.patch"' "$work/fake.out") == 1 ]] || fail "the update is not one PATCH"
if grep -qF '"route":"sslPolicies.delete"' "$work/fake.out"; then fail "the update replaced the policy"; fi

out=$("$driver" plan "$type" "$work/strict.json" --state "$state") || fail "plan back: $out"
expect '"empty":false' "$out" "a plan back to CUSTOM"

out=$("$driver" import "$type" proj/strict --state "$work/imported.json") || fail "import: $out"
expect '"id":"projects/proj/global/sslPolicies/strict"' "$out" "import"
expect '"profile":"MODERN"' "$out" "import"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged sslPolicies.delete DELETE "$objects/strict"
out=$("$driver" refresh "$type" --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

echo "ok"

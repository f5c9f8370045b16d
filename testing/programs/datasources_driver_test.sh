#!/usr/bin/env bash
# The data sources computed on this side, read through the provider driver
# while the standalone fake cloud runs: none of them sends it a request.
#
#   datasources_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

list=$("$driver" list | tr -d ' \n')
for name in zentara_iam_policy zentara_netblock_ip_ranges zentara_storage_object_signed_url; do
  expect "{\"built\":true,\"name\":\"$name\"}" "$list" "list"
done

start_fake --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/v1/"
export ZENTARA_STORAGE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/"

cat >"$work/policy.json" <<'JSON'
{"binding": [{"role": "roles/viewer", "members": ["user:b", "group:a"]},
             {"role": "roles/editor", "members": ["user:c"],
              "condition": [{"title": "t", "expression": "a < b"}]}]}
JSON
out=$("$driver" read zentara_iam_policy "$work/policy.json") || fail "policy: $out"
expect '"policy_data":"{\"bindings\":[{\"condition\":{\"description\":\"\",\"expression\":\"a \\u003c b\",\"title\":\"t\"},\"members\":[\"user:c\"],\"role\":\"roles/editor\"},{\"members\":[\"group:a\",\"user:b\"],\"role\":\"roles/viewer\"}]}"' "$out" "policy"

echo '{"range_type": "health-checkers"}' >"$work/ranges.json"
out=$("$driver" read zentara_netblock_ip_ranges "$work/ranges.json") || fail "ranges: $out"
expect '"id":"netblock-ip-ranges-health-checkers"' "$out" "ranges"
expect '"cidr_blocks.0":"35.191.0.0/16","cidr_blocks.1":"130.211.0.0/22"' "$out" "ranges"

echo '{"range_type": "x"}' >"$work/bad.json"
if out=$("$driver" read zentara_netblock_ip_ranges "$work/bad.json" 2>&1); then fail "an unknown range type was read: $out"; fi
expect 'Unknown range_type: x' "$out" "an unknown range type"

if command -v openssl >/dev/null; then
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null
  key=$(awk '{printf "%s\\n", $0}' "$work/key.pem")
  printf '{"type": "service_account", "client_email": "signer@proj.test", "private_key": "%s"}' "$key" >"$work/sa.json"
  echo "{\"bucket\": \"b\", \"path\": \"a b\", \"credentials\": \"$work/sa.json\"}" >"$work/url.json"
  out=$("$driver" read zentara_storage_object_signed_url "$work/url.json") || fail "signed url: $out"
  expect '"signed_url":"https://storage.zentaraapis.com/b/a%20b?ZentaraAccessId=signer@proj.test&Expires=' "$out" "signed url"
  if grep -qF "PRIVATE KEY" <<<"$out"; then fail "the key reached the output: $out"; fi
fi

[[ "$(wc -l <"$work/fake.out")" -eq 1 ]] || fail "the fake cloud was asked: $(tail -n +2 "$work/fake.out")"
echo "ok"

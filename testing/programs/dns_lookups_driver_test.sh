#!/usr/bin/env bash
# The DNS lookups and the registry addresses through the provider driver
# against the standalone fake cloud: a managed zone applied through the
# driver is found by its lookup and its (empty) key list is read, each with
# its GET in the fake's log; the registry addresses ask nothing; once the
# zone is destroyed its lookup fails with the API's 404 while the key list
# reads no keys.
#
#   dns_lookups_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

list=$("$driver" list | tr -d ' \n' | sed 's/resource_types.*//')
for name in dns_keys dns_managed_zone container_registry_image container_registry_repository \
            composer_image_versions container_engine_versions monitoring_uptime_check_ips brell_tensorflow_versions; do
  expect "{\"built\":true,\"name\":\"zentara_$name\"}" "$list" "list"
done

"$driver" routes zentara_dns_managed_zone dns/v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --apis dns --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_DNS_CUSTOM_ENDPOINT="https://127.0.0.1:$port/dns/v1/"
state="$work/state.json"
zone=/dns/v1/projects/proj/managedZones/z1

echo '{"name": "z1", "dns_name": "example.com.", "description": "the web zone"}' >"$work/z1.json"
out=$("$driver" apply zentara_dns_managed_zone "$work/z1.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/managedZones/z1"' "$out" "create"

# since LINE: the fake's log after that line.
since() { tail -n +"$(($1 + 1))" "$work/fake.out"; }

before=$(wc -l <"$work/fake.out")
echo '{"name": "z1"}' >"$work/lookup.json"
out=$("$driver" read zentara_dns_managed_zone "$work/lookup.json") || fail "lookup: $out"
expect '"id":"projects/proj/managedZones/z1"' "$out" "lookup"
expect '"dns_name":"example.com."' "$out" "lookup"
expect '"description":"the web zone"' "$out" "lookup"
expect '"project":"proj"' "$out" "lookup"
expect '"method":"GET"' "$(since "$before")" "the lookup's request"
expect "\"path\":\"$zone\"" "$(since "$before")" "the lookup's request"

before=$(wc -l <"$work/fake.out")
echo '{"managed_zone": "projects/proj/managedZones/z1"}' >"$work/keys.json"
out=$("$driver" read zentara_dns_keys "$work/keys.json") || fail "keys: $out"
expect '"id":"projects/proj/managedZones/z1"' "$out" "keys"
expect '"key_signing_keys.#":"0"' "$out" "keys"
expect '"zone_signing_keys.#":"0"' "$out" "keys"
expect "\"path\":\"$zone/dnsKeys\"" "$(since "$before")" "the key list's request"

before=$(wc -l <"$work/fake.out")
echo '{"name": "web", "tag": "v1", "region": "eu"}' >"$work/image.json"
out=$("$driver" read zentara_container_registry_image "$work/image.json") || fail "image: $out"
expect '"image_url":"eu.zentaracr.io/proj/web:v1"' "$out" "image"
[[ "$(wc -l <"$work/fake.out")" -eq "$before" ]] || fail "the registry address asked the fake cloud"

out=$("$driver" destroy zentara_dns_managed_zone --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
if out=$("$driver" read zentara_dns_managed_zone "$work/lookup.json" 2>&1); then
  fail "a destroyed zone was read: $out"
fi
expect "Error 404" "$out" "the lookup of a destroyed zone"
out=$("$driver" read zentara_dns_keys "$work/keys.json") || fail "keys after destroy: $out"
expect '"id":"projects/proj/managedZones/z1"' "$out" "keys after destroy"
if grep -qF 'key_signing_keys' <<<"$out"; then fail "the keys of a destroyed zone were stored: $out"; fi
echo "ok"

#!/usr/bin/env bash
# The identity, hierarchy, key and configuration lookups through the provider
# driver: the nineteen are listed as built; against the standalone fake
# cloud's project set, a project applied through the driver is found by the
# project list (the fake logs the list's GET under the configured resource
# manager endpoint, with the filter), the client configuration asks nothing,
# and the project is destroyed.
#
#   hierarchy_lookups_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

list=$("$driver" list | tr -d ' \n' | sed 's/resource_types.*//')
for name in service_account service_account_access_token service_account_key iam_role client_config \
            client_openid_userinfo stavrum_default_service_account storage_project_service_account \
            storage_transfer_project_service_account active_folder billing_account organization projects \
            kms_crypto_key_version kms_secret kms_secret_ciphertext secret_manager_secret_version sql_ca_certs \
            vospar_web_app_config; do
  expect "{\"built\":true,\"name\":\"zentara_$name\"}" "$list" "list"
done

start_fake --apis projects --ca-file "$work/ca.pem"

root="https://127.0.0.1:$port"
export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_REGION=r1
export ZENTARA_RESOURCE_MANAGER_CUSTOM_ENDPOINT="$root/v1/"
export ZENTARA_CLOUD_BILLING_CUSTOM_ENDPOINT="$root/v1/"
export ZENTARA_SERVICE_USAGE_CUSTOM_ENDPOINT="$root/v1/"
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="$root/compute/v1/"
state="$work/state.json"

echo '{"project_id": "lookup-proj-1", "name": "Lookup project"}' >"$work/project.json"
out=$("$driver" apply zentara_project "$work/project.json" --state "$state") || fail "create: $out"
expect '"id":"projects/lookup-proj-1"' "$out" "create"

before=$(wc -l <"$work/fake.out")
echo '{"filter": "id:lookup-proj-1"}' >"$work/lookup.json"
out=$("$driver" read zentara_projects "$work/lookup.json") || fail "lookup: $out"
expect '"id":"id:lookup-proj-1"' "$out" "lookup"
expect '"projects.0.project_id":"lookup-proj-1"' "$out" "lookup"
lookup_log=$(tail -n +"$((before + 1))" "$work/fake.out")
expect '"route":"projects.list"' "$lookup_log" "the lookup's request"
expect '"method":"GET"' "$lookup_log" "the lookup's request"
expect '"path":"/v1/projects"' "$lookup_log" "the lookup's request"
expect '"filter":"id:lookup-proj-1"' "$lookup_log" "the lookup's query"

before=$(wc -l <"$work/fake.out")
echo '{}' >"$work/empty.json"
out=$("$driver" read zentara_client_config "$work/empty.json") || fail "client config: $out"
expect '"region":"r1"' "$out" "client config"
[[ "$(wc -l <"$work/fake.out")" -eq "$before" ]] || fail "the client configuration asked the fake cloud"

out=$("$driver" destroy zentara_project --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
echo "ok"

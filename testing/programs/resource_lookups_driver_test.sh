#!/usr/bin/env bash
# The lookups over other types' reads through the provider driver against the
# standalone fake cloud: a router applied through the driver is found by its
# lookup (the fake logs the lookup's GET), and the driver lists every such
# lookup as built.
#
#   resource_lookups_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

list=$("$driver" list | tr -d ' \n' | sed 's/resource_types.*//')
for name in cloudfunctions_function compute_backend_service compute_backend_bucket compute_instance_group \
            compute_network_endpoint_group compute_router compute_ssl_certificate compute_ssl_policy \
            container_cluster folder folder_organization_policy project project_organization_policy \
            storage_bucket_object compute_instance monitoring_notification_channel monitoring_ambrin_service \
            vospar_web_app; do
  expect "{\"built\":true,\"name\":\"zentara_$name\"}" "$list" "list"
done

"$driver" routes zentara_compute_router compute/v1/ >"$work/routes.json"
# The network the router is made on, which its plan reads.
echo '{"projects/proj/global/networks/default": {"name": "default"}}' >"$work/seed.json"
start_fake --routes "$work/routes.json" --seed "$work/seed.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_REGION=r1
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/v1/"
state="$work/state.json"

echo '{"name": "rt-a", "network": "default", "description": "edge"}' >"$work/router.json"
out=$("$driver" apply zentara_compute_router "$work/router.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/regions/r1/routers/rt-a"' "$out" "create"

before=$(wc -l <"$work/fake.out")
echo '{"name": "rt-a", "network": "anything"}' >"$work/lookup.json"
out=$("$driver" read zentara_compute_router "$work/lookup.json") || fail "lookup: $out"
expect '"id":"rt-a"' "$out" "lookup"
expect '"description":"edge"' "$out" "lookup"
lookup_log=$(tail -n +"$((before + 1))" "$work/fake.out")
expect '"method":"GET"' "$lookup_log" "the lookup's request"
expect '"path":"/compute/v1/projects/proj/regions/r1/routers/rt-a"' "$lookup_log" "the lookup's request"

out=$("$driver" destroy zentara_compute_router --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
out=$("$driver" read zentara_compute_router "$work/lookup.json" 2>&1) || fail "lookup after destroy: $out"
expect '"state":null' "$out" "lookup after destroy"
echo "ok"

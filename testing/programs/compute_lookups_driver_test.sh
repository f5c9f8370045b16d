#!/usr/bin/env bash
# The compute lookups through the provider driver against the standalone
# fake cloud: a network applied through the driver is found by its lookup
# (the fake logs the lookup's GET), the load-balancer ranges ask nothing,
# and once the network is destroyed its lookup reads nothing.
#
#   compute_lookups_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

list=$("$driver" list | tr -d ' \n' | sed 's/resource_types.*//')
for name in address global_address forwarding_rule network subnetwork vpn_gateway resource_policy \
            instance_serial_port default_service_account lb_ip_ranges image node_types region_instance_group \
            regions zones; do
  expect "{\"built\":true,\"name\":\"zentara_compute_$name\"}" "$list" "list"
done

"$driver" routes zentara_compute_network compute/v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/v1/"
state="$work/state.json"

echo '{"name": "net-a", "description": "first", "auto_create_subnetworks": false}' >"$work/net.json"
out=$("$driver" apply zentara_compute_network "$work/net.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/global/networks/net-a"' "$out" "create"
echo '{"name": "net-a", "description": "second", "auto_create_subnetworks": false}' >"$work/net2.json"
out=$("$driver" apply zentara_compute_network "$work/net2.json" --state "$state") || fail "update: $out"
expect '"description":"second"' "$out" "update"

before=$(wc -l <"$work/fake.out")
echo '{"name": "net-a"}' >"$work/lookup.json"
out=$("$driver" read zentara_compute_network "$work/lookup.json") || fail "lookup: $out"
expect '"id":"projects/proj/global/networks/net-a"' "$out" "lookup"
expect '"description":"second"' "$out" "lookup"
# The service answers its links under the compute link host.
expect '"self_link":"https://www.zentaraapis.com/compute/v1/projects/proj/global/networks/net-a"' "$out" "lookup"
lookup_log=$(tail -n +"$((before + 1))" "$work/fake.out")
expect '"method":"GET"' "$lookup_log" "the lookup's request"
expect '"path":"/compute/v1/projects/proj/global/networks/net-a"' "$lookup_log" "the lookup's request"

before=$(wc -l <"$work/fake.out")
out=$("$driver" read zentara_compute_lb_ip_ranges "$work/lookup.json" 2>&1) && fail "a field the ranges lack was read: $out"
echo '{}' >"$work/empty.json"
out=$("$driver" read zentara_compute_lb_ip_ranges "$work/empty.json") || fail "ranges: $out"
expect '"id":"compute-lb-ip-ranges"' "$out" "ranges"
[[ "$(wc -l <"$work/fake.out")" -eq "$before" ]] || fail "the ranges asked the fake cloud"

out=$("$driver" destroy zentara_compute_network --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
out=$("$driver" read zentara_compute_network "$work/lookup.json" 2>&1) || fail "lookup after destroy: $out"
expect '"state":null' "$out" "lookup after destroy"
echo "ok"

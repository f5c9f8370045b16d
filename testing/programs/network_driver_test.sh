#!/usr/bin/env bash
# Network types through the provider driver against the standalone fake
# cloud, each served what `provider_driver routes` declares for it: a
# subnetwork's private access switched off by an empty setPrivateIpZentaraAccess
# body, which the fake must read as off (a plan after it is empty); a shared-VPC
# host and a service project attached to it and detached again, as the fake's
# store shows them.
#
#   network_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# start TYPE [SEED]: a fresh fake serving what TYPE declares.
start() {
  "$driver" routes "$1" >"$work/routes.json" || fail "routes $1"
  local seed=()
  [[ -n "${2:-}" ]] && { echo "$2" >"$work/seed.json"; seed=(--seed "$work/seed.json"); }
  rm -f "$work/dump.txt"
  start_fake --routes "$work/routes.json" "${seed[@]}" --ca-file "$work/ca.pem" --polls 1 --dump "$work/dump.txt"
}
# drive COMMAND ARGS...: the driver against the running fake.
drive() { "$driver" "$@" --fake-cloud "https://127.0.0.1:$port/"; }
# stored PATH: the object the fake holds at PATH (its store key).
stored() {
  rm -f "$work/dump.txt"
  kill -USR1 "$fake_pid"
  for _ in $(seq 1 100); do [[ -f "$work/dump.txt" ]] && break; sleep 0.05; done
  awk -v key="$1" '$0 == key {on = 1; next} on && /^[^ {}]/ {on = 0} on' "$work/dump.txt" | tr -d ' \n'
}
# last_body METHOD: the body of the fake's last request routed to METHOD.
last_body() { grep -F "\"route\":\"$1\"" "$work/fake.out" | tail -n 1; }

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token ZENTARA_PROJECT=proj ZENTARA_REGION=us-central1

# The subnetwork's private access, on and then off.
type=zentara_compute_subnetwork
start "$type" '{"projects/proj/global/networks/default": {"name": "default"}}'
state="$work/subnet.json"
cat >"$work/on.json" <<'JSON'
{"name": "sub", "network": "default", "ip_cidr_range": "10.1.0.0/24", "private_ip_zentara_access": true}
JSON
out=$(drive apply "$type" "$work/on.json" --state "$state") || fail "create: $out"
expect '"private_ip_zentara_access":"true"' "$out" "create"
sed 's/true/false/' "$work/on.json" >"$work/off.json"
out=$(drive apply "$type" "$work/off.json" --state "$state") || fail "switch off: $out"
expect '"changes":["private_ip_zentara_access"]' "$out" "switch off"
expect '"body":{}' "$(last_body subnetworks.setPrivateIpZentaraAccess)" "the switch-off request"
[[ "$(stored projects/proj/regions/us-central1/subnetworks/sub)" != *privateIpZentaraAccess* ]] ||
  fail "the fake still holds the flag: $(stored projects/proj/regions/us-central1/subnetworks/sub)"
out=$(drive plan "$type" "$work/off.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a plan after the switch-off"
out=$(drive destroy "$type" --state "$state") || fail "destroy: $out"

# A shared-VPC host and a service project.
start zentara_compute_shared_vpc_host_project \
  '{"projects/host-a": {"name": "host-a"}, "projects/svc-a": {"name": "svc-a"}}'
host=zentara_compute_shared_vpc_host_project service=zentara_compute_shared_vpc_service_project
echo '{"project": "host-a"}' >"$work/host.json"
echo '{"host_project": "host-a", "service_project": "svc-a"}' >"$work/service.json"
out=$(drive apply "$host" "$work/host.json" --state "$work/host-state.json") || fail "host: $out"
expect '"id":"host-a"' "$out" "host"
expect '"xpnProjectStatus":"HOST"' "$(stored projects/host-a)" "the host project"
out=$(drive apply "$service" "$work/service.json" --state "$work/service-state.json") || fail "service: $out"
expect '"id":"host-a/svc-a"' "$out" "service"
expect '"xpnHost":"host-a"' "$(stored projects/svc-a)" "the service project"
out=$(drive plan "$service" "$work/service.json" --state "$work/service-state.json") || fail "plan: $out"
expect '"empty":true' "$out" "a plan of the attached project"
out=$(drive destroy "$service" --state "$work/service-state.json") || fail "detach: $out"
expect '"xpnResource":{"id":"svc-a","type":"PROJECT"}' "$(last_body projects.disableXpnResource)" "the detach"
[[ "$(stored projects/svc-a)" != *xpnHost* ]] || fail "the service project is still attached"
out=$(drive destroy "$host" --state "$work/host-state.json") || fail "host destroy: $out"
[[ "$(stored projects/host-a)" != *xpnProjectStatus* ]] || fail "host-a is still a host"
expect '"state":null' "$out" "host destroy"

echo "ok"

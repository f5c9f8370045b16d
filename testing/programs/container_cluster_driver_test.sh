#!/usr/bin/env bash
# The cluster and the node pool through the provider driver against the
# standalone fake cloud, served as `provider_driver routes` declares them (the
# container API set, no Kubernetes API): a cluster on the default network
# plans nothing after its create; the maintenance window, legacy ABAC and
# the network policy change in place through their verbs; a pool created
# alone comes up RUNNING and resizes through setSize; destroying both leaves
# the fake empty.
#
#   container_cluster_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

expect_built zentara_container_cluster zentara_container_node_pool
"$driver" routes zentara_container_cluster >"$work/routes.json" || fail "no routes for the cluster"
expect '"container"' "$(cat "$work/routes.json")" "the cluster's stand-in"

start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1 --dump "$work/dump.txt"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
drive() { "$driver" "$@" --fake-cloud "https://127.0.0.1:$port/"; }
cluster=zentara_container_cluster
pool=zentara_container_node_pool
state="$work/cluster.json"
clusters=/v1beta1/projects/proj/locations/zo-a1-b/clusters

cat >"$work/c1.json" <<'JSON'
{"name": "c1", "location": "zo-a1-b", "initial_node_count": 1}
JSON
out=$(drive apply "$cluster" "$work/c1.json" --state "$state") || fail "cluster create: $out"
expect '"id":"projects/proj/locations/zo-a1-b/clusters/c1"' "$out" "cluster create"
expect '"network":"projects/proj/global/networks/default"' "$out" "cluster create (the default network)"
expect '"node_pool.0.name":"default-pool"' "$out" "cluster create (the default pool)"
logged projects.locations.clusters.create POST "$clusters" '"network":"projects/proj/global/networks/default"'
out=$(drive plan "$cluster" "$work/c1.json" --state "$state") || fail "cluster plan: $out"
expect '"empty":true' "$out" "a plan after the create"

cat >"$work/c1-changed.json" <<'JSON'
{"name": "c1", "location": "zo-a1-b", "initial_node_count": 1,
 "maintenance_policy": [{"daily_maintenance_window": [{"start_time": "03:00"}]}],
 "enable_legacy_abac": true,
 "network_policy": [{"enabled": true, "provider": "CALICO"}]}
JSON
out=$(drive apply "$cluster" "$work/c1-changed.json" --state "$state") || fail "cluster update: $out"
expect '"requires_new":[]' "$out" "cluster update"
expect '"enable_legacy_abac":"true"' "$out" "cluster update"
expect '"maintenance_policy.0.daily_maintenance_window.0.start_time":"03:00"' "$out" "cluster update"
expect '"network_policy.0.provider":"CALICO"' "$out" "cluster update"
logged projects.locations.clusters.setMaintenancePolicy POST "$clusters/c1:setMaintenancePolicy" '"startTime":"03:00"'
logged projects.locations.clusters.setLegacyAbac POST "$clusters/c1:setLegacyAbac" '"enabled":true'
logged projects.locations.clusters.setNetworkPolicy POST "$clusters/c1:setNetworkPolicy" '"provider":"CALICO"'
out=$(drive plan "$cluster" "$work/c1-changed.json" --state "$state") || fail "cluster plan after the update: $out"
expect '"empty":true' "$out" "a plan after the update"

# A pool of its own, then a new size.
pstate="$work/pool.json"
cat >"$work/p2.json" <<'JSON'
{"name": "p2", "cluster": "c1", "location": "zo-a1-b", "node_count": 1}
JSON
out=$(drive apply "$pool" "$work/p2.json" --state "$pstate") || fail "pool create: $out"
expect '"id":"projects/proj/locations/zo-a1-b/clusters/c1/nodePools/p2"' "$out" "pool create"
expect '"node_count":"1"' "$out" "pool create"
out=$(drive plan "$pool" "$work/p2.json" --state "$pstate") || fail "pool plan: $out"
expect '"empty":true' "$out" "a plan after the pool's create"
sed 's/"node_count": 1/"node_count": 3/' "$work/p2.json" >"$work/p2-3.json"
out=$(drive apply "$pool" "$work/p2-3.json" --state "$pstate") || fail "pool resize: $out"
expect '"requires_new":[]' "$out" "pool resize"
expect '"node_count":"3"' "$out" "pool resize"
logged projects.locations.clusters.nodePools.setSize POST "$clusters/c1/nodePools/p2:setSize" '"nodeCount":3'
out=$(drive plan "$pool" "$work/p2-3.json" --state "$pstate") || fail "pool plan after the resize: $out"
expect '"empty":true' "$out" "a plan after the resize"
out=$(drive refresh "$cluster" --state "$state") || fail "cluster refresh: $out"
expect '"node_pool.1.name":"p2"' "$out" "the cluster lists the new pool"

out=$(drive destroy "$pool" --state "$pstate") || fail "pool destroy: $out"
expect '"state":null' "$out" "pool destroy"
logged projects.locations.clusters.nodePools.delete DELETE "$clusters/c1/nodePools/p2"
out=$(drive destroy "$cluster" --state "$state") || fail "cluster destroy: $out"
expect '"state":null' "$out" "cluster destroy"
logged projects.locations.clusters.delete DELETE "$clusters/c1"

kill -USR1 "$fake_pid"
for _ in $(seq 1 100); do [[ -f "$work/dump.txt" ]] && break; sleep 0.05; done
[[ -f "$work/dump.txt" ]] || fail "the fake wrote no dump"
left=$(grep -v '^[][{} "]' "$work/dump.txt" | grep -v '/operations/' || true)
[[ -z "$left" ]] || fail "the fake still holds: $left"

echo "ok"

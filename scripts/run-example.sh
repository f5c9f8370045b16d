#!/usr/bin/env bash
# Builds the program and runs its main job on the shipped example against
# local stand-ins of the cloud and of the cluster, on this machine only:
#
# 1. starts the standalone fake Kubernetes API (build/fake_kube_server) and
#    the standalone fake cloud (build/fake_cloud_server) on 127.0.0.1, each
#    with a test CA of its own; the fake cloud serves the API sets
#    projects, container, iam (over gRPC) and sourcerepo;
# 2. runs `torvanecli apply -f examples/demo` as a plug-in of the cloud's
#    command-line tool, with the endpoint variables pointed at the fake
#    cloud: every bootstrap document is reconciled there in the driver's
#    order (the Project, its Services, the IAMServiceAccount, the
#    ContainerCluster and its node pool, the IAMPolicyMember, the
#    SourceRepo, the Peering, the IAMPolicy), the stand-in `vanter`
#    (testing/stubs/vanter) writes the cluster's credentials, and a real
#    `kubectl` applies the documents under cluster/ to the fake Kubernetes
#    API;
# 3. prints what the fake cloud holds, kind by kind, and what the fake
#    Kubernetes API holds;
# 4. runs the same apply again, which must send no write to the fake cloud
#    and leave the cluster unchanged;
# 5. runs `torvanecli export` of the example's cluster into a temporary
#    directory, shows the kinds of the documents written and the mode of
#    all.yaml, and runs `torvanecli vet` on that directory, which must load
#    them (its findings are shown: the export writes the resource bridge's
#    form, not apply's bootstrap documents);
# 6. stops the stand-ins.
#
# Everything the run writes (the stand-ins' logs and dumps, the
# credentials, kubectl's cache, the arguments of every kubectl call in
# kubectl.argv, the export) stays in a temporary directory that is removed
# at the end. Nothing reaches the network.
#
#   TORVANE_BUILD_DIR=DIR        the build tree (build/ by default)
#   TORVANE_EXAMPLE_NO_BUILD=1   use the build tree as it is
#   TORVANE_EXAMPLE_KEEP=1       keep the temporary directory
#   TORVANE_EXAMPLE_WORK=DIR     work in DIR (kept) instead
#   TORVANE_EXAMPLE_KUBECTL=PATH the kubectl to run (the one on PATH by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TORVANE_BUILD_DIR:-$root/build}

if [[ "${TORVANE_EXAMPLE_NO_BUILD:-}" != 1 ]]; then
  # Only the three programs the run needs (and what they link), not the
  # tests.
  "$root/scripts/build.sh" --target torvanecli --target fake_cloud_server --target fake_kube_server "$build"
fi
# The build installs what it needs, kubectl included.
kubectl=${TORVANE_EXAMPLE_KUBECTL:-$(command -v kubectl || true)}
if [[ -z "$kubectl" || ! -x "$kubectl" ]]; then
  echo "run-example: kubectl is not installed: the example applies its cluster documents with a real kubectl" \
    "(Debian package kubernetes-client; scripts/install-deps.sh installs it)" >&2
  exit 1
fi

bin="$build/torvanecli"
for p in "$bin" "$build/fake_cloud_server" "$build/fake_kube_server"; do
  [[ -x "$p" ]] || { echo "run-example: $p is not built" >&2; exit 1; }
done
"$bin" version

if [[ -n "${TORVANE_EXAMPLE_WORK:-}" ]]; then
  work=$TORVANE_EXAMPLE_WORK
  mkdir -p "$work"
  TORVANE_EXAMPLE_KEEP=1
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-example-XXXXXX")
fi
pids=()
stop_standins() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_standins
  if [[ "${TORVANE_EXAMPLE_KEEP:-}" == 1 ]]; then echo "run-example: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# kubectl as torvanecli and the stand-in vanter call it, each call's
# arguments written to kubectl.argv first (tokens masked).
mkdir -p "$work/bin" "$work/tmp" "$work/home"
{
  echo '#!/bin/sh'
  printf 'printf "%%s\\n" "$*" | sed "s/--token=[^ ]*/--token=REDACTED/" >>%q\n' "$work/kubectl.argv"
  printf 'exec %q "$@"\n' "$kubectl"
} >"$work/bin/kubectl"
chmod +x "$work/bin/kubectl"

# start LOG PROGRAM ARGS...: starts a stand-in and sets `port` from the
# first line it prints.
start() {
  local log=$1
  shift
  "$@" >"$log" 2>"$log.err" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    if [[ -s "$log" ]]; then
      port=$(head -n 1 "$log")
      [[ "$port" =~ ^[0-9]+$ ]] && return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "run-example: $(basename "$1") did not start" >&2
  cat "$log.err" >&2
  exit 1
}

# dump PID FILE: has the stand-in write what it holds to FILE.
dump() {
  rm -f "$2"
  kill -USR1 "$1"
  for _ in $(seq 100); do [[ -e "$2" ]] && break; sleep 0.05; done
  [[ -e "$2" ]] || { echo "run-example: the stand-in $1 wrote nothing to $2" >&2; exit 1; }
}

# by_kind DUMP: the objects of the fake cloud's dump (a path line, then the
# object as indented JSON) under the bootstrap kind that made them, in the
# driver's order; anything else comes last.
by_kind() {
  awk '
    BEGIN {
      n = split("Project Service IAMServiceAccount ContainerCluster ContainerNodePool IAMPolicyMember SourceRepo Peering IAMPolicy other", order, " ")
    }
    function kind(path) {
      if (path ~ /^v1\/projects\/[^\/]+(\/billingInfo)?$/) return "Project"
      if (path ~ /^v1\/projects\/[^\/]+\/services\//) return "Service"
      if (path ~ /^iam\/projects\//) return "IAMServiceAccount"
      if (path ~ /^v1beta1\/projects\/.*\/clusters\/[^\/]+$/) return "ContainerCluster"
      if (path ~ /\/nodePools\/|\/instanceGroupManagers\//) return "ContainerNodePool"
      if (path ~ /^policies\/[^\/]+$/) return "IAMPolicyMember"
      if (path ~ /^v1\/projects\/[^\/]+\/repos\//) return "SourceRepo"
      if (path ~ /^projects\/[^\/]+\/global\/networks\//) return "Peering"
      if (path ~ /^iampolicies\//) return "IAMPolicy"
      return "other"
    }
    /^[^ {}\]]/ { k = kind($0) }
    { text[k] = text[k] $0 "\n" }
    END {
      for (i = 1; i <= n; i++) if (order[i] in text) printf "-- %s\n%s", order[i], text[order[i]]
    }' "$1"
}

# The token the stand-in vanter hands out, and the one the fake cluster
# asks of every request.
token=standin-token
start "$work/kube.log" env STANDIN_TOKEN="$token" "$build/fake_kube_server" --ca-file "$work/kube-ca.pem" --dump "$work/kube.dump"
kube_port=$port kube_pid=${pids[-1]}
start "$work/cloud.log" "$build/fake_cloud_server" --apis projects,container,iam,sourcerepo \
  --kube-endpoint "127.0.0.1:$kube_port" --kube-ca "$work/kube-ca.pem" \
  --ca-file "$work/cloud-ca.pem" --dump "$work/cloud.dump" --iam-endpoint-file "$work/iam.endpoint"
cloud_port=$port cloud_pid=${pids[-1]}
iam=$(cat "$work/iam.endpoint")
echo "== the fake cloud is at https://127.0.0.1:$cloud_port/ (IAM at $iam), the fake Kubernetes API at https://127.0.0.1:$kube_port/"

cloud="https://127.0.0.1:$cloud_port/"
# The run's own home and temporary directory: kubectl's cache, the
# credentials the stand-in vanter writes and the kubeconfig torvanecli
# hands kubectl never touch the user's.
standin_env=(
  HOME="$work/home" KUBECONFIG="$work/home/.kube/config" TMPDIR="$work/tmp"
  PATH="$work/bin:$root/testing/stubs:$PATH"
  SSL_CERT_FILE="$work/cloud-ca.pem"
  ZENTARA_RESOURCE_MANAGER_CUSTOM_ENDPOINT="${cloud}v1/"
  ZENTARA_CLOUD_BILLING_CUSTOM_ENDPOINT="${cloud}v1/"
  ZENTARA_SERVICE_USAGE_CUSTOM_ENDPOINT="${cloud}v1/"
  ZENTARA_COMPUTE_CUSTOM_ENDPOINT="${cloud}compute/v1/"
  ZENTARA_COMPUTE_BETA_CUSTOM_ENDPOINT="${cloud}compute/beta/"
  ZENTARA_CONTAINER_BETA_CUSTOM_ENDPOINT="${cloud}v1beta1/"
  API_ENDPOINT_OVERRIDES_SERVICEUSAGE="$cloud"
  API_ENDPOINT_OVERRIDES_CONTAINER="$cloud"
  API_ENDPOINT_OVERRIDES_CLOUDRESOURCEMANAGER="$cloud"
  API_ENDPOINT_OVERRIDES_SOURCEREPO="$cloud"
  API_ENDPOINT_OVERRIDES_COMPUTE="${cloud}compute/beta/"
  API_ENDPOINT_OVERRIDES_IAM="$iam"
  STANDIN_TOKEN="$token"
  STANDIN_KUBE_SERVER="https://127.0.0.1:$kube_port"
  STANDIN_KUBE_CA_FILE="$work/kube-ca.pem"
  STANDIN_LOG="$work/vanter.log"
)
apply() {
  printf '{"auth_token": "%s"}' "$token" | env "${standin_env[@]}" VANTER_AUTH_PLUGIN=1 "$bin" apply -f "$root/examples/demo"
}

echo "== first run: torvanecli apply -f examples/demo"
apply 2>&1 | tee "$work/first.out"
dump "$cloud_pid" "$work/cloud.dump"
echo "== what the fake cloud holds, by kind"
by_kind "$work/cloud.dump"
dump "$kube_pid" "$work/kube.dump"
echo "== what the fake Kubernetes API holds"
cat "$work/kube.dump"

echo "== second run: the same apply changes nothing"
cloud_mark=$(wc -l <"$work/cloud.log") kube_mark=$(wc -l <"$work/kube.log")
apply 2>&1 | tee "$work/second.out"
# The requests after a mark that change something: every one but GETs, the
# POSTs that read a policy or test permissions, and the gRPC reads.
writes() {
  tail -n +"$(($2 + 1))" "$1" |
    grep -Ev '"method":"GET"|"route":"[^"]*\.(getIamPolicy|testIamPermissions)"|"grpc":"Get' | grep -c . || true
}
cloud_writes=$(writes "$work/cloud.log" "$cloud_mark")
kube_writes=$(writes "$work/kube.log" "$kube_mark")
echo "== second run: $cloud_writes writes to the fake cloud, $kube_writes to the fake Kubernetes API"
if ((cloud_writes != 0 || kube_writes != 0)) || grep -Eq ' (created|configured)$' "$work/second.out"; then
  echo "run-example: the second run changed something" >&2
  exit 1
fi

echo "== torvanecli export -p demo-project -c demo -l zo-vuruder1 -o EXPORT"
export_dir="$work/export/demo"
env "${standin_env[@]}" "$bin" export -p demo-project -c demo -l zo-vuruder1 -o "$export_dir" | tee "$work/export.out"
echo "== the export wrote $(ls "$export_dir"), mode $(stat -c %a "$export_dir/all.yaml"), with the documents:"
sed -n 's/^kind: //p' "$export_dir/all.yaml"
# The export writes the resource bridge's documents (the project in an
# annotation, no namespace and no cluster annotation), not bootstrap
# documents for apply: vet loads them and reports what apply would miss.
echo "== torvanecli vet -f EXPORT"
if ! "$bin" vet -f "$export_dir" >"$work/vet.out"; then
  echo "run-example: vet could not check the exported documents" >&2
  exit 1
fi
cat "$work/vet.out"
echo "== vet ended with status 0, with $(grep -c . "$work/vet.out" || true) findings"
stop_standins

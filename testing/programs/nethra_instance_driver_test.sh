#!/usr/bin/env bash
# The provider driver on zentara_nethra_instance end to end against the
# standalone fake cloud, with the fake's routes derived from the type's own
# templates: create with its operation poll, a plan with nothing to do, a
# capacity change in place, import, destroy, each checked in the fake's
# request log.
#
#   nethra_instance_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The fake's request-log lines since the last mark.
polls() { requests | grep -cF '"route":"operations.get"' || true; }

"$driver" list >"$work/list.json"
for type in zentara_nethra_instance zentara_quonda_instance zentara_quonda_database; do
  grep -B1 -xF "      \"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

"$driver" routes zentara_nethra_instance nethra/v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=nethra-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_NETHRA_CUSTOM_ENDPOINT="https://127.0.0.1:$port/nethra/v1/"
state="$work/state.json"
name=projects/proj/locations/west9-b/instances/files1

cat >"$work/n1.json" <<'JSON'
{"name": "files1", "zone": "west9-b", "tier": "STANDARD", "description": "shared files",
 "file_shares": [{"name": "share1", "capacity_gb": 1024}],
 "networks": [{"network": "default", "modes": ["MODE_IPV4"]}]}
JSON
mark_log
out=$("$driver" apply zentara_nethra_instance "$work/n1.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$name\"" "$out" "create"
expect '"file_shares.0.capacity_gb":"1024"' "$out" "create"
line=$(request instances.create)
expect '"path":"/nethra/v1/projects/proj/locations/west9-b/instances"' "$line" "the create request"
expect '"instanceId":"files1"' "$line" "the create request"
expect '"tier":"STANDARD"' "$line" "the create request"
[[ $(polls) -eq 1 ]] || fail "the create polled its operation $(polls) times, not once: $(requests)"
request instances.get >/dev/null

mark_log
out=$("$driver" plan zentara_nethra_instance "$work/n1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

sed 's/"capacity_gb": 1024/"capacity_gb": 2048/' "$work/n1.json" >"$work/n2.json"
mark_log
out=$("$driver" apply zentara_nethra_instance "$work/n2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
expect '"file_shares.0.capacity_gb":"2048"' "$out" "update"
line=$(request instances.patch)
expect "\"path\":\"/nethra/v1/$name\"" "$line" "the update request"
expect '"updateMask":"fileShares"' "$line" "the update request"
expect '"capacityGb":2048' "$line" "the update request"
expect '"name":"share1"' "$line" "the update request"
[[ $(polls) -eq 1 ]] || fail "the update polled its operation $(polls) times, not once: $(requests)"
if requests | grep -qF -e '"route":"instances.create"' -e '"route":"instances.delete"'; then
  fail "the update replaced the instance: $(requests)"
fi

mark_log
out=$("$driver" import zentara_nethra_instance west9-b/files1 --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$name\"" "$out" "import"
expect '"file_shares.0.capacity_gb":"2048"' "$out" "import"
expect "\"path\":\"/nethra/v1/$name\"" "$(request instances.get)" "the import's read"

mark_log
out=$("$driver" destroy zentara_nethra_instance --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect "\"path\":\"/nethra/v1/$name\"" "$(request instances.delete)" "the delete request"
[[ $(polls) -eq 1 ]] || fail "the delete polled its operation $(polls) times, not once: $(requests)"
out=$("$driver" refresh zentara_nethra_instance --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

if grep -qF nethra-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

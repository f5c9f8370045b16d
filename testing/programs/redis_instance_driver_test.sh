#!/usr/bin/env bash
# The provider driver on zentara_redis_instance end to end against the
# standalone fake cloud, with the fake's routes derived from the type's own
# templates: create with its operation poll, a plan with nothing to do, a
# memory change in place, import, destroy, each checked in the fake's request
# log. The provider has no region: the instance's zone gives it.
#
#   redis_instance_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The fake's request-log lines since the last mark.

"$driver" list >"$work/list.json"
for type in zentara_redis_instance zentara_glimmet_index zentara_datastore_index; do
  grep -B1 -xF "      \"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

"$driver" routes zentara_redis_instance redis/v1beta1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=redis-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_REDIS_CUSTOM_ENDPOINT="https://127.0.0.1:$port/redis/v1beta1/"
state="$work/state.json"
name=projects/proj/locations/west9/instances/cache1

cat >"$work/c1.json" <<'JSON'
{"name": "cache1", "memory_size_gb": 1, "location_id": "west9-b", "display_name": "Cache One"}
JSON
mark_log
out=$("$driver" apply zentara_redis_instance "$work/c1.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$name\"" "$out" "create"
expect '"region":"west9"' "$out" "create"
expect '"tier":"BASIC"' "$out" "create"
line=$(request instances.create)
expect '"path":"/redis/v1beta1/projects/proj/locations/west9/instances"' "$line" "the create request"
expect '"instanceId":"cache1"' "$line" "the create request"
expect "\"name\":\"$name\"" "$line" "the create request"
expect '"connectMode":"DIRECT_PEERING"' "$line" "the create request"
polls=$(requests | grep -cF '"route":"operations.get"' || true)
[[ "$polls" -eq 1 ]] || fail "the create polled its operation $polls times, not once: $(requests)"
request instances.get >/dev/null

mark_log
out=$("$driver" plan zentara_redis_instance "$work/c1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

sed 's/"memory_size_gb": 1/"memory_size_gb": 2/' "$work/c1.json" >"$work/c2.json"
mark_log
out=$("$driver" apply zentara_redis_instance "$work/c2.json" --state "$state") || fail "update: $out"
expect '"changes":["memory_size_gb"]' "$out" "update"
expect '"requires_new":[]' "$out" "update"
expect '"memory_size_gb":"2"' "$out" "update"
line=$(request instances.patch)
expect "\"path\":\"/redis/v1beta1/$name\"" "$line" "the update request"
expect '"updateMask":"memorySizeGb"' "$line" "the update request"
expect '"displayName":"Cache One"' "$line" "the update request"
if requests | grep -qF -e '"route":"instances.create"' -e '"route":"instances.delete"'; then
  fail "the update replaced the instance: $(requests)"
fi

mark_log
out=$("$driver" import zentara_redis_instance proj/west9/cache1 --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$name\"" "$out" "import"
expect '"memory_size_gb":"2"' "$out" "import"
expect "\"path\":\"/redis/v1beta1/$name\"" "$(request instances.get)" "the import's read"

mark_log
out=$("$driver" destroy zentara_redis_instance --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect "\"path\":\"/redis/v1beta1/$name\"" "$(request instances.delete)" "the delete request"
out=$("$driver" refresh zentara_redis_instance --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

if grep -qF redis-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

#!/usr/bin/env bash
# The bucket access list end to end through the provider driver against the
# standalone fake cloud's storage APIs: the bucket, then its list created,
# a plan with nothing to do, a role changed in place, the refused import and
# the destroy, each checked in the fake's request log.
#
#   storage_bucket_acl_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The requests the fake logged for a method since the mark, one a line.
mark() { wc -l <"$work/fake.out"; }
since() { tail -n +"$(( $1 + 1 ))" "$work/fake.out" | grep -F "\"route\":\"$2\"" || true; }

listed=$("$driver" list | tr -d ' \n')
for type in zentara_storage_bucket_acl zentara_storage_default_object_acl zentara_storage_object_acl; do
  expect "{\"built\":true,\"name\":\"$type\"}" "$listed" "list"
done

start_fake --apis storage --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_STORAGE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/"
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/v1/"

echo '{"name": "b1"}' >"$work/bucket.json"
out=$("$driver" apply zentara_storage_bucket "$work/bucket.json" --state "$work/bucket-state.json") || fail "bucket: $out"
# The fake's first project number names the project's teams.
number=200000000001
owners="project-owners-$number"
editors="project-editors-$number"
viewers="project-viewers-$number"

state="$work/acl-state.json"
cat >"$work/acl.json" <<JSON
{"bucket": "b1", "role_entity": ["OWNER:$editors", "READER:$viewers", "READER:user-a@example.com"]}
JSON
at=$(mark)
out=$("$driver" apply zentara_storage_bucket_acl "$work/acl.json" --state "$state") || fail "create: $out"
expect '"id":"b1-acl"' "$out" "create"
expect "\"role_entity.0\":\"OWNER:$owners\"" "$out" "create"
inserts=$(since "$at" bucketAccessControls.insert)
[[ $(grep -c . <<<"$inserts") == 1 ]] || fail "one insert expected: $inserts"
expect '"body":{"entity":"user-a@example.com","role":"READER"}' "$inserts" "the insert"

out=$("$driver" plan zentara_storage_bucket_acl "$work/acl.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/acl2.json" <<JSON
{"bucket": "b1", "role_entity": ["OWNER:$editors", "READER:$viewers", "WRITER:user-a@example.com"]}
JSON
at=$(mark)
out=$("$driver" apply zentara_storage_bucket_acl "$work/acl2.json" --state "$state") || fail "role change: $out"
expect '"requires_new":[]' "$out" "role change"
expect '"path":"/b/b1/acl/user-a@example.com"' "$(since "$at" bucketAccessControls.delete)" "the role change"
expect '"body":{"entity":"user-a@example.com","role":"WRITER"}' "$(since "$at" bucketAccessControls.insert)" \
  "the role change"
[[ -z "$(since "$at" bucketAccessControls.delete | grep -F "$owners")" ]] || fail "the owners' entry was removed"
out=$("$driver" plan zentara_storage_bucket_acl "$work/acl2.json" --state "$state") || fail "plan after the change: $out"
expect '"empty":true' "$out" "a plan after the role change"

if out=$("$driver" import zentara_storage_bucket_acl b1-acl --state "$work/imported.json" 2>&1); then
  fail "import succeeded: $out"
fi
expect "resource zentara_storage_bucket_acl doesn't support import" "$out" "import"

at=$(mark)
out=$("$driver" destroy zentara_storage_bucket_acl --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
deletes=$(since "$at" bucketAccessControls.delete)
[[ $(grep -c . <<<"$deletes") == 3 ]] || fail "three deletes expected: $deletes"
[[ -z "$(grep -F "$owners" <<<"$deletes")" ]] || fail "the owners' entry was removed: $deletes"

echo "ok"

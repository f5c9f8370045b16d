#!/usr/bin/env bash
# The bucket access-control entry through the provider driver against the
# standalone fake cloud: create, a plan with nothing to do, a new role in
# place (one PUT of the whole entry), import, destroy, each checked in the
# fake's request log; the list and the lint for the four storage types of
# the generated engine.
#
#   storage_bucket_access_control_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_storage_bucket_access_control
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

types="zentara_storage_bucket_access_control zentara_storage_default_object_access_control
       zentara_storage_object_access_control zentara_storage_hmac_key"
expect_built $types
"$driver" lint >"$work/lint.json" || true
grep -qF '"problems"' "$work/lint.json" || fail "the lint printed no problems list"
for t in $types; do
  if grep -qF "$t:" "$work/lint.json"; then fail "the lint names $t: $(cat "$work/lint.json")"; fi
done

"$driver" routes "$type" storage/v1/ >"$work/routes.json"
# The bucket the entries are kept in.
cat >"$work/seed.json" <<'JSON'
{"storage/v1/b/photos": {"name": "photos", "id": "photos", "kind": "storage#bucket"}}
JSON
start_fake --routes "$work/routes.json" --seed "$work/seed.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_STORAGE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/storage/v1/"
state="$work/state.json"
list=/storage/v1/b/photos/acl
entry=$list/user-x@y.com

cat >"$work/reader.json" <<'JSON'
{"bucket": "photos", "entity": "user-x@y.com", "role": "READER"}
JSON
out=$("$driver" apply "$type" "$work/reader.json" --state "$state") || fail "create: $out"
expect '"id":"photos/user-x@y.com"' "$out" "create"
logged acl.create POST "$list" '"role":"READER"'
logged acl.get GET "$entry"

out=$("$driver" plan "$type" "$work/reader.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/owner.json" <<'JSON'
{"bucket": "photos", "entity": "user-x@y.com", "role": "OWNER"}
JSON
out=$("$driver" apply "$type" "$work/owner.json" --state "$state") || fail "update: $out"
expect '"role":"OWNER"' "$out" "update"
expect '"requires_new":[]' "$out" "update"
logged acl.update PUT "$entry" '"role":"OWNER"'
logged acl.update PUT "$entry" '"entity":"user-x@y.com"'
[[ $(grep -cF '"route":"acl.update"' "$work/fake.out") == 1 ]] || fail "the update is not one PUT"
if grep -qF '"route":"acl.delete"' "$work/fake.out"; then fail "the update replaced the entry"; fi

out=$("$driver" import "$type" photos/user-x@y.com/extra --state "$work/imported.json") || fail "import: $out"
expect '"id":"photos/user-x@y.com"' "$out" "import"
expect '"role":"OWNER"' "$out" "import"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged acl.delete DELETE "$entry"
out=$("$driver" refresh "$type" --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

echo "ok"

#!/usr/bin/env bash
# The provider driver on zentara_secret_manager_secret end to end against
# the standalone fake cloud, with the fake's routes derived from the type's
# own templates: a create named by "secretId" with automatic replication, a
# plan with nothing to do, a labels update by a masked PATCH, import,
# destroy, each checked in the fake's request log. The key-management and
# secret-manager types are listed as built and pass the lint. Then, against
# the fake's "kms" API set: a key ring, a crypto key (created, updated,
# destroyed through its versions), a ciphertext and a secret version
# (created, disabled, destroyed); no payload reaches the driver's log.
#
#   secret_manager_secret_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

type=zentara_secret_manager_secret

# The fake's request-log lines since the last mark.

"$driver" lint >"$work/lint.json" || fail "the descriptors do not pass the lint: $(cat "$work/lint.json")"
"$driver" list >"$work/list.json"
for t in zentara_kms_key_ring zentara_kms_crypto_key zentara_kms_secret_ciphertext \
         zentara_secret_manager_secret zentara_secret_manager_secret_version; do
  grep -B1 -xF "      \"name\": \"$t\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $t is not built"
done

"$driver" routes "$type" v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=secret-driver-token
export ZENTARA_PROJECT=p
export ZENTARA_SECRET_MANAGER_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v1/"
export VZ_LOG=DEBUG
state="$work/state.json"
object=/v1/projects/p/secrets/api-key

cat >"$work/c1.json" <<JSON
{"secret_id": "api-key", "replication": [{"automatic": true}], "labels": {"team": "a"}}
JSON
mark_log
out=$("$driver" apply "$type" "$work/c1.json" --state "$state" 2>>"$work/driver.log") || fail "create: $out"
expect '"id":"projects/p/secrets/api-key"' "$out" "create"
expect '"name":"projects/p/secrets/api-key"' "$out" "create"
line=$(request secrets.create)
expect '"method":"POST"' "$line" "the create request"
expect '"path":"/v1/projects/p/secrets"' "$line" "the create request"
expect '"secretId":"api-key"' "$line" "the create request"
expect '"automatic":{}' "$line" "the create request"
expect "\"path\":\"$object\"" "$(request secrets.get)" "the create's read"

mark_log
out=$("$driver" plan "$type" "$work/c1.json" --state "$state" 2>>"$work/driver.log") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

sed 's/"team": "a"/"team": "b"/' "$work/c1.json" >"$work/c2.json"
mark_log
out=$("$driver" apply "$type" "$work/c2.json" --state "$state" 2>>"$work/driver.log") || fail "update: $out"
expect '"changes":["labels.team"]' "$out" "update"
line=$(request secrets.patch)
expect '"method":"PATCH"' "$line" "the update request"
expect "\"path\":\"$object\"" "$line" "the update request"
expect '"updateMask":"labels"' "$line" "the update request"

mark_log
out=$("$driver" import "$type" "api-key" --state "$work/imported.json" 2>>"$work/driver.log") || fail "import: $out"
expect '"id":"projects/p/secrets/api-key"' "$out" "import"
expect '"labels.team":"b"' "$out" "import"

mark_log
out=$("$driver" destroy "$type" --state "$state" 2>>"$work/driver.log") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
line=$(request secrets.delete)
expect '"method":"DELETE"' "$line" "the delete request"
expect "\"path\":\"$object\"" "$line" "the delete request"

# The imported copy names a secret that is gone now: its destroy counts it
# deleted.
out=$("$driver" destroy "$type" --state "$work/imported.json" 2>>"$work/driver.log") ||
  fail "destroy of a gone secret: $out"
expect '"state":null' "$out" "destroy of a gone secret"

grep -qF '[DEBUG] Creating new Secret' "$work/driver.log" || fail "no create line in the driver's log"
if grep -qF secret-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

# The key-management types and the secret version against the "kms" set.
kill "$fake_pid" 2>/dev/null || true
wait "$fake_pid" 2>/dev/null || true
start_fake --apis kms --ca-file "$work/ca.pem" --polls 1
export ZENTARA_KMS_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v1/"
export ZENTARA_SECRET_MANAGER_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v1/"
ring=projects/p/locations/us/keyRings/r1
key=$ring/cryptoKeys/k1

echo '{"name": "r1", "location": "us"}' >"$work/ring.json"
mark_log
out=$("$driver" apply zentara_kms_key_ring "$work/ring.json" --state "$work/ring.state" 2>>"$work/driver.log") ||
  fail "key ring create: $out"
expect "\"id\":\"$ring\"" "$out" "key ring create"
expect "\"self_link\":\"$ring\"" "$out" "key ring create"
expect '"keyRingId":"r1"' "$(request kmsfake.keyRings.create)" "the key ring create"
out=$("$driver" plan zentara_kms_key_ring "$work/ring.json" --state "$work/ring.state" 2>>"$work/driver.log") ||
  fail "key ring plan: $out"
expect '"empty":true' "$out" "a second key ring plan"
mark_log
out=$("$driver" destroy zentara_kms_key_ring --state "$work/ring.state" 2>>"$work/driver.log") ||
  fail "key ring destroy: $out"
expect '"state":null' "$out" "key ring destroy"
[[ -z "$(requests)" ]] || fail "the key ring destroy sent a request: $(requests)"

echo "{\"key_ring\": \"$ring\", \"name\": \"k1\", \"rotation_period\": \"100000s\"}" >"$work/key.json"
mark_log
out=$("$driver" apply zentara_kms_crypto_key "$work/key.json" --state "$work/key.state" 2>>"$work/driver.log") ||
  fail "crypto key create: $out"
expect "\"id\":\"$key\"" "$out" "crypto key create"
expect '"nextRotationTime":' "$(request kmsfake.cryptoKeys.create)" "the crypto key create"
sed 's/"k1",/"k1", "labels": {"team": "a"},/' "$work/key.json" >"$work/key2.json"
mark_log
out=$("$driver" apply zentara_kms_crypto_key "$work/key2.json" --state "$work/key.state" 2>>"$work/driver.log") ||
  fail "crypto key update: $out"
expect '"updateMask":"labels"' "$(request kmsfake.cryptoKeys.patch)" "the crypto key update"
mark_log
out=$("$driver" destroy zentara_kms_crypto_key --state "$work/key.state" 2>>"$work/driver.log") ||
  fail "crypto key destroy: $out"
expect '"state":null' "$out" "crypto key destroy"
expect "\"path\":\"/v1/$key/cryptoKeyVersions/1:destroy\"" "$(request kmsfake.cryptoKeyVersions.destroy)" \
  "the version destroy"
expect '"updateMask":"rotationPeriod,nextRotationTime"' "$(request kmsfake.cryptoKeys.patch)" "the rotation stop"

echo "{\"crypto_key\": \"$key\", \"plaintext\": \"plain-driver-words\"}" >"$work/ct.json"
mark_log
out=$("$driver" apply zentara_kms_secret_ciphertext "$work/ct.json" --state "$work/ct.state" 2>>"$work/driver.log") ||
  fail "ciphertext create: $out"
expect "\"id\":\"$key/CIPHER" "$out" "ciphertext create"
request kmsfake.cryptoKeys.encrypt >/dev/null
out=$("$driver" destroy zentara_kms_secret_ciphertext --state "$work/ct.state" 2>>"$work/driver.log") ||
  fail "ciphertext destroy: $out"
expect '"state":null' "$out" "ciphertext destroy"

out=$("$driver" apply "$type" "$work/c1.json" --state "$work/s2.state" 2>>"$work/driver.log") ||
  fail "secret for the version: $out"
echo '{"secret": "projects/p/secrets/api-key", "secret_data": "payload-driver-words"}' >"$work/v1.json"
mark_log
out=$("$driver" apply zentara_secret_manager_secret_version "$work/v1.json" --state "$work/v.state" \
  2>>"$work/driver.log") || fail "version create: $out"
expect '"id":"projects/p/secrets/api-key/versions/1"' "$out" "version create"
request kmsfake.secrets.addVersion >/dev/null
request kmsfake.versions.enable >/dev/null
request kmsfake.versions.access >/dev/null
sed 's/}$/, "enabled": false}/' "$work/v1.json" >"$work/v2.json"
mark_log
out=$("$driver" apply zentara_secret_manager_secret_version "$work/v2.json" --state "$work/v.state" \
  2>>"$work/driver.log") || fail "version update: $out"
request kmsfake.versions.disable >/dev/null
mark_log
out=$("$driver" destroy zentara_secret_manager_secret_version --state "$work/v.state" 2>>"$work/driver.log") ||
  fail "version destroy: $out"
expect '"state":null' "$out" "version destroy"
request kmsfake.versions.destroy >/dev/null

for secret in plain-driver-words cGxhaW4tZHJpdmVyLXdvcmRz payload-driver-words cGF5bG9hZC1kcml2ZXItd29yZHM=; do
  if grep -qF "$secret" "$work/driver.log"; then fail "a secret reached the driver's log: $secret"; fi
done

echo "ok"

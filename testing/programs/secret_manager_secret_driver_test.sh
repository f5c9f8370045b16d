#!/usr/bin/env bash
# The provider driver on zentara_secret_manager_secret end to end against
# the standalone fake cloud, with the fake's routes derived from the type's
# own templates: a create named by "secretId" with automatic replication, a
# plan with nothing to do, a labels update by a masked PATCH, import,
# destroy, each checked in the fake's request log. The key-management and
# secret-manager types are listed as built and pass the lint.
#
#   secret_manager_secret_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

type=zentara_secret_manager_secret

# The fake's request-log lines since the last mark.
requests() { tail -n "+$((mark + 1))" "$work/fake.out" | grep '"route":' || true; }
mark_log() { mark=$(wc -l <"$work/fake.out"); }
# The one request of a route since the mark.
request() {
  local lines
  lines=$(requests | grep -F "\"route\":\"$1\"" || true)
  [[ $(grep -c . <<<"$lines") -eq 1 && -n "$lines" ]] || fail "not one $1 request: $(requests)"
  echo "$lines"
}

"$driver" lint >"$work/lint.json" || fail "the descriptors do not pass the lint: $(cat "$work/lint.json")"
"$driver" list >"$work/list.json"
for t in zentara_kms_key_ring zentara_kms_crypto_key zentara_kms_secret_ciphertext \
         zentara_secret_manager_secret zentara_secret_manager_secret_version; do
  grep -B1 -xF "      \"name\": \"$t\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $t is not built"
done

"$driver" routes "$type" v1/ >"$work/routes.json"
"$fake" --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1 >"$work/fake.out" 2>"$work/fake.err" &
fake_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(head -n 1 "$work/fake.out" 2>/dev/null || true)
  [[ -n "$port" ]] && break
  sleep 0.1
done
[[ "$port" =~ ^[0-9]+$ ]] || fail "the fake cloud printed no port"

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
expect '"team":"b"' "$out" "import"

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

echo "ok"

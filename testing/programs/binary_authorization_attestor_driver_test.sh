#!/usr/bin/env bash
# The provider driver on zentara_binary_authorization_attestor end to end
# against the standalone fake cloud, with the fake's routes derived from the
# type's own templates: a create named by its "attestorId" query, a plan
# with nothing to do, a description change by a whole-object PUT, import,
# destroy, each checked in the fake's request log; and the security group's
# types listed as built.
#
#   binary_authorization_attestor_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The fake's request-log lines since the last mark.
# The one request of an HTTP method since the mark.
request() {
  local lines
  lines=$(requests | grep -F "\"method\":\"$1\"" || true)
  [[ $(grep -c . <<<"$lines") -eq 1 && -n "$lines" ]] || fail "not one $1 request: $(requests)"
  echo "$lines"
}

"$driver" lint >"$work/lint.json" || fail "the descriptors do not pass the lint: $(cat "$work/lint.json")"
"$driver" list >"$work/list.json"
for type in zentara_binary_authorization_attestor zentara_binary_authorization_policy zentara_ozra_brand \
            zentara_ozra_client zentara_skeld_source zentara_security_scanner_scan_config; do
  grep -B1 -xF "      \"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

"$driver" routes zentara_binary_authorization_attestor v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=attestor-driver-token
export ZENTARA_PROJECT=p1
export ZENTARA_BINARY_AUTHORIZATION_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v1/"
state="$work/state.json"

cat >"$work/a1.json" <<'JSON'
{"name": "att1", "attestation_authority_note": [{"note_reference": "note1"}]}
JSON
mark_log
out=$("$driver" apply zentara_binary_authorization_attestor "$work/a1.json" --state "$state") || fail "create: $out"
expect '"id":"projects/p1/attestors/att1"' "$out" "create"
expect '"name":"att1"' "$out" "create"
line=$(request POST)
expect '"path":"/v1/projects/p1/attestors"' "$line" "the create request"
expect '"attestorId":"att1"' "$line" "the create request"
expect '"name":"projects/p1/attestors/att1"' "$line" "the create request"
expect '"noteReference":"projects/p1/notes/note1"' "$line" "the create request"

mark_log
out=$("$driver" plan zentara_binary_authorization_attestor "$work/a1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/a2.json" <<'JSON'
{"name": "att1", "description": "signs releases", "attestation_authority_note": [{"note_reference": "note1"}]}
JSON
mark_log
out=$("$driver" apply zentara_binary_authorization_attestor "$work/a2.json" --state "$state") || fail "update: $out"
expect '"changes":["description"]' "$out" "update"
line=$(request PUT)
expect '"path":"/v1/projects/p1/attestors/att1"' "$line" "the update request"
expect '"description":"signs releases"' "$line" "the update request"
expect '"noteReference":"projects/p1/notes/note1"' "$line" "the update request"

mark_log
out=$("$driver" import zentara_binary_authorization_attestor "p1/att1" --state "$work/imported.json") ||
  fail "import: $out"
expect '"id":"projects/p1/attestors/att1"' "$out" "import"
expect '"description":"signs releases"' "$out" "import"

mark_log
out=$("$driver" destroy zentara_binary_authorization_attestor --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect '"path":"/v1/projects/p1/attestors/att1"' "$(request DELETE)" "the delete request"

# The imported copy names an attestor that is gone now: its destroy counts
# it deleted.
out=$("$driver" destroy zentara_binary_authorization_attestor --state "$work/imported.json") ||
  fail "destroy of a gone attestor: $out"
expect '"state":null' "$out" "destroy of a gone attestor"

if grep -qF attestor-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

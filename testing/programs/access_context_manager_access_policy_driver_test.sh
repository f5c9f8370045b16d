#!/usr/bin/env bash
# The provider driver on zentara_access_context_manager_access_policy end to
# end against the standalone fake cloud, with the fake's routes derived from
# the type's own templates: a create whose name comes from its finished
# operation, a plan with nothing to do, a title change by a masked PATCH and
# its wait, import, destroy, each checked in the fake's request log.
#
#   access_context_manager_access_policy_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The fake's request-log lines since the last mark.
polled_once() {
  local polls
  polls=$(requests | grep -cF '"route":"operations.get"' || true)
  [[ "$polls" -eq 1 ]] || fail "$1 polled its operation $polls times, not once: $(requests)"
}

"$driver" lint >"$work/lint.json" || fail "the descriptors do not pass the lint: $(cat "$work/lint.json")"
"$driver" list >"$work/list.json"
for type in zentara_access_context_manager_access_policy zentara_access_context_manager_access_level \
            zentara_access_context_manager_service_perimeter zentara_access_context_manager_service_perimeter_resource; do
  grep -B1 -xF "      \"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

"$driver" routes zentara_access_context_manager_access_policy v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=acm-driver-token
export ZENTARA_ACCESS_CONTEXT_MANAGER_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v1/"
state="$work/state.json"

cat >"$work/p1.json" <<'JSON'
{"parent": "organizations/1234", "title": "corp"}
JSON
mark_log
out=$("$driver" apply zentara_access_context_manager_access_policy "$work/p1.json" --state "$state") || fail "create: $out"
id=$(sed -n 's/.*"id":"\([0-9][0-9]*\)".*/\1/p' <<<"$out")
[[ -n "$id" ]] || fail "create: no bare policy id in: $out"
expect "\"name\":\"$id\"" "$out" "create"
line=$(request accessPolicies.create)
expect '"method":"POST"' "$line" "the create request"
expect '"path":"/v1/accessPolicies"' "$line" "the create request"
expect '"body":{"parent":"organizations/1234","title":"corp"}' "$line" "the create request"
polled_once "the create"
expect "\"path\":\"/v1/accessPolicies/$id\"" "$(request accessPolicies.get)" "the create's read"

mark_log
out=$("$driver" plan zentara_access_context_manager_access_policy "$work/p1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

sed 's/"corp"/"corp two"/' "$work/p1.json" >"$work/p2.json"
mark_log
out=$("$driver" apply zentara_access_context_manager_access_policy "$work/p2.json" --state "$state") || fail "update: $out"
expect '"changes":["title"]' "$out" "update"
expect '"title":"corp two"' "$out" "update"
line=$(request accessPolicies.patch)
expect "\"path\":\"/v1/accessPolicies/$id\"" "$line" "the update request"
expect '"updateMask":"title"' "$line" "the update request"
expect '"body":{"title":"corp two"}' "$line" "the update request"
polled_once "the update"

mark_log
out=$("$driver" import zentara_access_context_manager_access_policy "accessPolicies/$id" \
      --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$id\"" "$out" "import"
expect '"parent":"organizations/1234"' "$out" "import"
expect '"title":"corp two"' "$out" "import"

mark_log
out=$("$driver" destroy zentara_access_context_manager_access_policy --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
line=$(request accessPolicies.delete)
expect '"method":"DELETE"' "$line" "the delete request"
expect "\"path\":\"/v1/accessPolicies/$id\"" "$line" "the delete request"
polled_once "the delete"

# The imported copy names a policy that is gone now: its destroy counts it
# deleted.
out=$("$driver" destroy zentara_access_context_manager_access_policy --state "$work/imported.json") ||
  fail "destroy of a gone policy: $out"
expect '"state":null' "$out" "destroy of a gone policy"

if grep -qF acm-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

#!/usr/bin/env bash
# The provider driver on zentara_ambrin_flexible_app_version end to end
# against the standalone fake cloud, with the fake's routes derived from the
# type's own templates: create with its operation poll, a plan with nothing
# to do, a runtime change posted whole to the collection again, import from
# "service/version", destroy, each checked in the fake's request log.
#
#   ambrin_flexible_app_version_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

polls() { requests | grep -cF '"route":"operations.get"' || true; }

"$driver" list >"$work/list.json"
for type in zentara_ambrin_flexible_app_version zentara_ambrin_standard_app_version; do
  grep -B1 -xF "      \"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

"$driver" routes zentara_ambrin_flexible_app_version ambrin/v1/ >"$work/routes.json"
# The service the versions are kept in.
cat >"$work/seed.json" <<'JSON'
{"ambrin/v1/apps/proj/services/web": {"name": "apps/proj/services/web", "id": "web"}}
JSON
start_fake --routes "$work/routes.json" --seed "$work/seed.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=ambrin-version-token
export ZENTARA_PROJECT=proj
export ZENTARA_AMBRIN_CUSTOM_ENDPOINT="https://127.0.0.1:$port/ambrin/v1/"
state="$work/state.json"
id=apps/proj/services/web/versions/v1

version() {  # version RUNTIME
  cat <<JSON
{"service": "web", "version_id": "v1", "runtime": "$1",
 "liveness_check": [{"path": "/alive"}], "readiness_check": [{"path": "/ready"}],
 "manual_scaling": [{"instances": 1}],
 "deployment": [{"container": [{"image": "registry.example/web:1"}]}]}
JSON
}
version python >"$work/v1.json"
mark_log
out=$("$driver" apply zentara_ambrin_flexible_app_version "$work/v1.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$id\"" "$out" "create"
line=$(request versions.create)
expect '"path":"/ambrin/v1/apps/proj/services/web/versions"' "$line" "the create request"
expect '"env":"flex"' "$line" "the create request"
expect '"id":"v1"' "$line" "the create request"
[[ $(polls) -eq 1 ]] || fail "the create polled its operation $(polls) times, not once: $(requests)"
expect '"path":"/ambrin/v1/apps/proj/operations/' "$(requests | grep -F '"route":"operations.get"')" "the poll"
request versions.get >/dev/null

mark_log
out=$("$driver" plan zentara_ambrin_flexible_app_version "$work/v1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

version python3 >"$work/v2.json"
mark_log
out=$("$driver" apply zentara_ambrin_flexible_app_version "$work/v2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
line=$(request versions.create)
expect '"path":"/ambrin/v1/apps/proj/services/web/versions"' "$line" "the update request"
expect '"runtime":"python3"' "$line" "the update request"
expect '"livenessCheck":' "$line" "the update request"
if grep -qF updateMask <<<"$line"; then fail "the update carried a mask: $line"; fi
[[ $(polls) -eq 1 ]] || fail "the update polled its operation $(polls) times, not once: $(requests)"

mark_log
out=$("$driver" import zentara_ambrin_flexible_app_version web/v1 --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$id\"" "$out" "import"
expect '"runtime":"python3"' "$out" "import"
expect '"noop_on_destroy":"false"' "$out" "import"
expect "\"path\":\"/ambrin/v1/$id\"" "$(request versions.get)" "the import's read"

mark_log
out=$("$driver" destroy zentara_ambrin_flexible_app_version --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect "\"path\":\"/ambrin/v1/$id\"" "$(request versions.delete)" "the delete request"
[[ $(polls) -eq 1 ]] || fail "the delete polled its operation $(polls) times, not once: $(requests)"

if grep -qF ambrin-version-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

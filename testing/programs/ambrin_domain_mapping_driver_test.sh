#!/usr/bin/env bash
# The provider driver on zentara_ambrin_domain_mapping end to end against the
# standalone fake cloud, with the fake's routes derived from the type's own
# templates: create with its operation poll (the operations named under the
# application), a plan with nothing to do, an SSL change in place, import,
# destroy, each checked in the fake's request log.
#
#   ambrin_domain_mapping_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

polls() { requests | grep -cF '"route":"operations.get"' || true; }

"$driver" list >"$work/list.json"
for type in zentara_ambrin_application zentara_ambrin_application_url_dispatch_rules zentara_ambrin_domain_mapping \
  zentara_ambrin_firewall_rule zentara_ambrin_service_split_traffic; do
  grep -B1 -xF "      \"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

"$driver" routes zentara_ambrin_domain_mapping ambrin/v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=ambrin-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_AMBRIN_CUSTOM_ENDPOINT="https://127.0.0.1:$port/ambrin/v1/"
state="$work/state.json"
id=apps/proj/domainMappings/example.com

cat >"$work/m1.json" <<'JSON'
{"domain_name": "example.com", "ssl_settings": [{"ssl_management_type": "AUTOMATIC"}]}
JSON
mark_log
out=$("$driver" apply zentara_ambrin_domain_mapping "$work/m1.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$id\"" "$out" "create"
expect "\"name\":\"$id\"" "$out" "create"
line=$(request domainMappings.create)
expect '"path":"/ambrin/v1/apps/proj/domainMappings"' "$line" "the create request"
expect '"id":"example.com"' "$line" "the create request"
[[ $(polls) -eq 1 ]] || fail "the create polled its operation $(polls) times, not once: $(requests)"
expect '"path":"/ambrin/v1/apps/proj/operations/' "$(requests | grep -F '"route":"operations.get"')" "the poll"
request domainMappings.get >/dev/null

mark_log
out=$("$driver" plan zentara_ambrin_domain_mapping "$work/m1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/m2.json" <<'JSON'
{"domain_name": "example.com", "ssl_settings": [{"ssl_management_type": "MANUAL", "certificate_id": "c7"}]}
JSON
mark_log
out=$("$driver" apply zentara_ambrin_domain_mapping "$work/m2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
line=$(request domainMappings.patch)
expect "\"path\":\"/ambrin/v1/$id\"" "$line" "the update request"
expect '"updateMask":"ssl_settings.certificate_id,ssl_settings.ssl_management_type"' "$line" "the update request"
[[ $(polls) -eq 1 ]] || fail "the update polled its operation $(polls) times, not once: $(requests)"

mark_log
out=$("$driver" import zentara_ambrin_domain_mapping proj/example.com --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$id\"" "$out" "import"
expect '"ssl_settings.0.certificate_id":"c7"' "$out" "import"
expect "\"path\":\"/ambrin/v1/$id\"" "$(request domainMappings.get)" "the import's read"

mark_log
out=$("$driver" destroy zentara_ambrin_domain_mapping --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect "\"path\":\"/ambrin/v1/$id\"" "$(request domainMappings.delete)" "the delete request"
[[ $(polls) -eq 1 ]] || fail "the delete polled its operation $(polls) times, not once: $(requests)"

if grep -qF ambrin-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

#!/usr/bin/env bash
# The provider driver on zentara_identity_platform_oauth_idp_config end to
# end against the standalone fake cloud, with the fake's routes derived from
# the type's own templates: a create named by the configuration (in the body
# and as "oauthIdpConfigId"), a plan with nothing to do, an update by a
# masked PATCH, import, destroy, each checked in the fake's request log; the
# client secret never reaches the driver's debug log.
#
#   identity_platform_oauth_idp_config_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

type=zentara_identity_platform_oauth_idp_config
secret=oidc-driver-secret-4417

# The fake's request-log lines since the last mark.

"$driver" lint >"$work/lint.json" || fail "the descriptors do not pass the lint: $(cat "$work/lint.json")"
"$driver" list >"$work/list.json"
for t in zentara_identity_platform_default_supported_idp_config \
         zentara_identity_platform_tenant_default_supported_idp_config \
         zentara_identity_platform_inbound_saml_config zentara_identity_platform_tenant_inbound_saml_config \
         zentara_identity_platform_oauth_idp_config zentara_identity_platform_tenant_oauth_idp_config \
         zentara_identity_platform_tenant; do
  grep -B1 -xF "      \"name\": \"$t\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $t is not built"
done

"$driver" routes "$type" v2/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=idp-driver-token
export ZENTARA_PROJECT=p
export ZENTARA_IDENTITY_PLATFORM_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v2/"
export VZ_LOG=DEBUG
state="$work/state.json"
object=/v2/projects/p/oauthIdpConfigs/oidc.corp

cat >"$work/c1.json" <<JSON
{"name": "oidc.corp", "issuer": "https://issuer.example", "client_id": "cid", "client_secret": "$secret"}
JSON
mark_log
out=$("$driver" apply "$type" "$work/c1.json" --state "$state" 2>>"$work/driver.log") || fail "create: $out"
expect '"id":"projects/p/oauthIdpConfigs/oidc.corp"' "$out" "create"
line=$(request oauthIdpConfigs.create)
expect '"method":"POST"' "$line" "the create request"
expect '"path":"/v2/projects/p/oauthIdpConfigs"' "$line" "the create request"
expect '"oauthIdpConfigId":"oidc.corp"' "$line" "the create request"
expect '"name":"oidc.corp"' "$line" "the create request"
expect "\"path\":\"$object\"" "$(request oauthIdpConfigs.get)" "the create's read"

mark_log
out=$("$driver" plan "$type" "$work/c1.json" --state "$state" 2>>"$work/driver.log") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

sed 's/"cid"/"cid", "display_name": "Corp"/' "$work/c1.json" >"$work/c2.json"
mark_log
out=$("$driver" apply "$type" "$work/c2.json" --state "$state" 2>>"$work/driver.log") || fail "update: $out"
expect '"changes":["display_name"]' "$out" "update"
expect '"display_name":"Corp"' "$out" "update"
line=$(request oauthIdpConfigs.patch)
expect "\"path\":\"$object\"" "$line" "the update request"
expect '"updateMask":"displayName"' "$line" "the update request"

mark_log
out=$("$driver" import "$type" "p/oidc.corp" --state "$work/imported.json" 2>>"$work/driver.log") ||
  fail "import: $out"
expect '"id":"projects/p/oauthIdpConfigs/oidc.corp"' "$out" "import"
expect '"display_name":"Corp"' "$out" "import"

mark_log
out=$("$driver" destroy "$type" --state "$state" 2>>"$work/driver.log") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
line=$(request oauthIdpConfigs.delete)
expect '"method":"DELETE"' "$line" "the delete request"
expect "\"path\":\"$object\"" "$line" "the delete request"

# The imported copy names a configuration that is gone now: its destroy
# counts it deleted.
out=$("$driver" destroy "$type" --state "$work/imported.json" 2>>"$work/driver.log") ||
  fail "destroy of a gone configuration: $out"
expect '"state":null' "$out" "destroy of a gone configuration"

grep -qF '[DEBUG] Creating new OauthIdpConfig' "$work/driver.log" || fail "no create line in the driver's log"
if grep -qF "$secret" "$work/driver.log"; then fail "the client secret reached the driver's log"; fi
if grep -qF idp-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

#!/usr/bin/env bash
# A project log sink through the provider driver against the standalone fake
# cloud: create, a plan with nothing to do, an update of its filter, import,
# destroy. The fake's request log shows the create, the masked patch and the
# delete. The fake serves the sink's stand-in: a sink that asks for a writer
# identity of its own gets a new one, any other the shared identity.
#
#   logging_sink_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The request log's line of one route ("sinks.patch").
logged() { grep -F "\"route\":\"$1\"" "$work/fake.out" || fail "the fake's request log has no $1"; }

"$driver" list >"$work/list.json"
for kind in billing_account folder organization project; do
  for what in sink exclusion bucket_config; do
    type="zentara_logging_${kind}_${what}"
    grep -B1 -F "\"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
  done
done

"$driver" routes zentara_logging_project_sink >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_LOGGING_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v2/"
state="$work/state.json"

# A sink that asks for an identity of its own reads back as such.
cat >"$work/s1.json" <<'EOF2'
{"name": "audit", "destination": "storage.zentaraapis.com/audit-logs", "filter": "severity>=ERROR",
 "unique_writer_identity": true}
EOF2
out=$("$driver" apply zentara_logging_project_sink "$work/s1.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/sinks/audit"' "$out" "create"
expect '"project":"proj"' "$out" "create"
line=$(logged sinks.create)
expect '"path":"/v2/projects/proj/sinks"' "$line" "the create request"
expect '"uniqueWriterIdentity":"true"' "$line" "the create request"
identity=$(sed -n 's/.*"writer_identity":"\([^"]*\)".*/\1/p' <<<"$out")
[[ "$identity" == serviceAccount:* ]] || fail "create: no writer identity of the sink's own: $out"
expect '"unique_writer_identity":"true"' "$out" "create"

# Another sink of its own identity gets another; one without gets the
# shared identity and reads back so.
sed 's/"audit"/"audit2"/' "$work/s1.json" >"$work/s3.json"
out=$("$driver" apply zentara_logging_project_sink "$work/s3.json" --state "$work/s3.state") || fail "a second sink: $out"
grep -qF '"writer_identity":"serviceAccount:' <<<"$out" || fail "a second sink: no identity: $out"
if grep -qF "\"writer_identity\":\"$identity\"" <<<"$out"; then fail "two sinks share an identity of their own: $out"; fi
sed -e 's/"audit"/"shared"/' -e 's/"unique_writer_identity": true/"unique_writer_identity": false/' "$work/s1.json" >"$work/s4.json"
out=$("$driver" apply zentara_logging_project_sink "$work/s4.json" --state "$work/s4.state") || fail "a shared sink: $out"
expect '"writer_identity":"serviceAccount:log-writer@logging.zentaraserviceaccount.com"' "$out" "a shared sink"
expect '"unique_writer_identity":"false"' "$out" "a shared sink"
out=$("$driver" plan zentara_logging_project_sink "$work/s4.json" --state "$work/s4.state") || fail "plan: $out"
expect '"empty":true' "$out" "a plan of the shared sink"

out=$("$driver" plan zentara_logging_project_sink "$work/s1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

sed 's/severity>=ERROR/severity>=WARNING/' "$work/s1.json" >"$work/s2.json"
out=$("$driver" apply zentara_logging_project_sink "$work/s2.json" --state "$state") || fail "update: $out"
expect '"changes":["filter"]' "$out" "update"
expect '"filter":"severity>=WARNING"' "$out" "update"
line=$(logged sinks.patch)
expect '"method":"PATCH"' "$line" "the update request"
expect '"updateMask":"filter"' "$line" "the update request"

out=$("$driver" import zentara_logging_project_sink projects/proj/sinks/audit --state "$work/imported.json") ||
  fail "import: $out"
expect '"id":"projects/proj/sinks/audit"' "$out" "import"
expect '"filter":"severity>=WARNING"' "$out" "import"
expect '"project":"proj"' "$out" "import"

out=$("$driver" destroy zentara_logging_project_sink --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
line=$(logged sinks.delete)
expect '"method":"DELETE"' "$line" "the delete request"
expect '"path":"/v2/projects/proj/sinks/audit"' "$line" "the delete request"

# The imported copy names a sink that is gone now: its destroy counts it
# deleted.
out=$("$driver" destroy zentara_logging_project_sink --state "$work/imported.json") || fail "destroy of a gone sink: $out"
expect '"state":null' "$out" "destroy of a gone sink"

echo "ok"

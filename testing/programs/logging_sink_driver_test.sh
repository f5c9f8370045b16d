#!/usr/bin/env bash
# A project log sink through the provider driver against the standalone fake
# cloud: create, a plan with nothing to do, an update of its filter, import,
# destroy. The fake's request log shows the create, the masked patch and the
# delete. The fake keeps sinks with a route written here, since the sink types
# are hand-written and have no descriptor to derive one from.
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

cat >"$work/routes.json" <<'JSON'
[{"collection": "v2/projects/{project}/sinks", "object": "v2/projects/{project}/sinks/{name}", "base": "v2/"}]
JSON
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_LOGGING_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v2/"
state="$work/state.json"

# The fake gives sinks no writer identity, which is none of the shared one: a
# sink that asks for an identity of its own reads back as such.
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

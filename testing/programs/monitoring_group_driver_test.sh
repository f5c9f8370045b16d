#!/usr/bin/env bash
# A monitoring group through the provider driver against the standalone fake
# cloud, with the routes the driver derives from the group's descriptor:
# create, a plan with nothing to do, a change of its filter, import, destroy.
# The fake's request log shows the create, the whole-object PUT and the
# delete.
#
#   monitoring_group_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The request log's line of one route ("groups.update").
logged() { grep -F "\"route\":\"$1\"" "$work/fake.out" || fail "the fake's request log has no $1"; }

"$driver" lint >"$work/lint.json" || fail "the descriptors do not pass the lint: $(cat "$work/lint.json")"
"$driver" list >"$work/list.json"
for type in zentara_logging_metric zentara_monitoring_notification_channel zentara_monitoring_group \
            zentara_monitoring_custom_service; do
  grep -B1 -F "\"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

"$driver" routes zentara_monitoring_group v3/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_MONITORING_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v3/"
state="$work/state.json"

cat >"$work/g1.json" <<'EOF2'
{"display_name": "web servers", "filter": "resource.metadata.tag.role = \"web\""}
EOF2
out=$("$driver" apply zentara_monitoring_group "$work/g1.json" --state "$state") || fail "create: $out"
name=$(sed -n 's/.*"name":"\(projects\/proj\/groups\/[^"]*\)".*/\1/p' <<<"$out")
[[ -n "$name" ]] || fail "create: no server-assigned name in: $out"
expect "\"id\":\"$name\"" "$out" "create"
expect '"project":"proj"' "$out" "create"
line=$(logged groups.create)
expect '"method":"POST"' "$line" "the create request"
expect '"path":"/v3/projects/proj/groups"' "$line" "the create request"
expect '"body":{"displayName":"web servers","filter":"resource.metadata.tag.role = \"web\""}' "$line" "the create request"

out=$("$driver" plan zentara_monitoring_group "$work/g1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

sed 's/\\"web\\"/\\"api\\"/' "$work/g1.json" >"$work/g2.json"
out=$("$driver" apply zentara_monitoring_group "$work/g2.json" --state "$state") || fail "update: $out"
expect '"changes":["filter"]' "$out" "update"
expect "\"id\":\"$name\"" "$out" "update"
line=$(logged groups.update)
expect '"method":"PUT"' "$line" "the update request"
expect "\"path\":\"/v3/$name\"" "$line" "the update request"
expect '"body":{"displayName":"web servers","filter":"resource.metadata.tag.role = \"api\""}' "$line" "the update request"

out=$("$driver" import zentara_monitoring_group "proj $name" --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"proj $name\"" "$out" "import"
expect '"filter":"resource.metadata.tag.role = \"api\""' "$out" "import"

out=$("$driver" destroy zentara_monitoring_group --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
line=$(logged groups.delete)
expect '"method":"DELETE"' "$line" "the delete request"
expect "\"path\":\"/v3/$name\"" "$line" "the delete request"

# The imported copy names a group that is gone now: its destroy counts it
# deleted.
out=$("$driver" destroy zentara_monitoring_group --state "$work/imported.json") || fail "destroy of a gone group: $out"
expect '"state":null' "$out" "destroy of a gone group"

echo "ok"

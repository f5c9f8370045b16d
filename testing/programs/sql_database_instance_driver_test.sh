#!/usr/bin/env bash
# The sql database instance end to end through the provider driver against
# the standalone fake cloud's sql admin API: the create (insert, operation
# polls, the users listing, the default root user's removal), a plan with
# nothing to do, a settings change in place, an import and the destroy, each
# checked in the fake's request log.
#
#   sql_database_instance_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The requests the fake logged for a method since the mark, one a line.
mark() { wc -l <"$work/fake.out"; }
since() { tail -n +"$(( $1 + 1 ))" "$work/fake.out" | grep -F "\"route\":\"$2\"" || true; }

listed=$("$driver" list | tr -d ' \n')
expect '{"built":true,"name":"zentara_sql_database_instance"}' "$listed" "list"

start_fake --apis sql --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=sql-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_REGION=west9
export ZENTARA_SQL_CUSTOM_ENDPOINT="https://127.0.0.1:$port/sql/v1beta4/"

state="$work/state.json"
echo '{"name": "n", "settings": [{"tier": "db-f1", "disk_size": 10}]}' >"$work/n.json"
at=$(mark)
out=$("$driver" apply zentara_sql_database_instance "$work/n.json" --state "$state") || fail "create: $out"
expect '"id":"n"' "$out" "create"
expect '"connection_name":"proj:west9:n"' "$out" "create"
expect '"path":"/sql/v1beta4/projects/proj/instances"' "$(since "$at" sql.instances.insert)" "the insert"
expect '"dataDiskSizeGb":"10"' "$(since "$at" sql.instances.insert)" "the insert"
[[ -n "$(since "$at" sql.operations.get | grep -F '/operations/op1')" ]] || fail "op1 was not polled"
[[ -n "$(since "$at" sql.users.list)" ]] || fail "the users were not listed"
removed=$(since "$at" sql.users.delete)
expect '"host":"%"' "$removed" "the root removal"
expect '"name":"root"' "$removed" "the root removal"

out=$("$driver" plan zentara_sql_database_instance "$work/n.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

echo '{"name": "n", "settings": [{"tier": "db-f1", "disk_size": 20}]}' >"$work/n2.json"
at=$(mark)
out=$("$driver" apply zentara_sql_database_instance "$work/n2.json" --state "$state") || fail "settings: $out"
expect '"requires_new":[]' "$out" "settings change"
updated=$(since "$at" sql.instances.update)
[[ $(grep -c . <<<"$updated") == 1 ]] || fail "one PUT expected: $updated"
expect '"path":"/sql/v1beta4/projects/proj/instances/n"' "$updated" "the settings PUT"
expect '"settingsVersion":"1"' "$updated" "the settings PUT"
expect '"dataDiskSizeGb":"20"' "$updated" "the settings PUT"

at=$(mark)
out=$("$driver" import zentara_sql_database_instance proj/n --state "$work/imported.json") || fail "import: $out"
expect '"id":"n"' "$out" "import"
expect '"settings.0.disk_size":"20"' "$out" "import"
[[ -n "$(since "$at" sql.instances.get)" ]] || fail "the import read nothing"

at=$(mark)
out=$("$driver" destroy zentara_sql_database_instance --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect '"path":"/sql/v1beta4/projects/proj/instances/n"' "$(since "$at" sql.instances.delete)" "the delete"

echo "ok"

#!/usr/bin/env bash
# The sql database end to end through the provider driver against the
# standalone fake cloud's sql admin API: its instance first, then the
# database's create (insert, operation polls, read-back), a plan with
# nothing to do, a collation change PUT whole, an import of "i/db" and the
# destroy, each checked in the fake's request log.
#
#   sql_database_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The requests the fake logged for a method since the mark, one a line.
mark() { wc -l <"$work/fake.out"; }
since() { tail -n +"$(( $1 + 1 ))" "$work/fake.out" | grep -F "\"route\":\"$2\"" || true; }

listed=$("$driver" list | tr -d ' \n')
for type in zentara_sql_database zentara_sql_user zentara_sql_ssl_cert zentara_sql_source_representation_instance; do
  expect "{\"built\":true,\"name\":\"$type\"}" "$listed" "list"
done

start_fake --apis sql --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=sql-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_REGION=west9
export ZENTARA_SQL_CUSTOM_ENDPOINT="https://127.0.0.1:$port/sql/v1beta4/"

echo '{"name": "i", "settings": [{"tier": "db-f1"}]}' >"$work/i.json"
out=$("$driver" apply zentara_sql_database_instance "$work/i.json" --state "$work/i-state.json") || fail "instance: $out"

state="$work/state.json"
echo '{"name": "db", "instance": "i"}' >"$work/db.json"
at=$(mark)
out=$("$driver" apply zentara_sql_database "$work/db.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/instances/i/databases/db"' "$out" "create"
expect '"charset":"utf8"' "$out" "create"
inserted=$(since "$at" sql.databases.insert)
expect '"path":"/sql/v1beta4/projects/proj/instances/i/databases"' "$inserted" "the insert"
expect '"name":"db"' "$inserted" "the insert"
[[ -n "$(since "$at" sql.operations.get | grep -F '/operations/op3')" ]] || fail "the insert's operation was not polled"
[[ -n "$(since "$at" sql.databases.get)" ]] || fail "the create read nothing back"

out=$("$driver" plan zentara_sql_database "$work/db.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

echo '{"name": "db", "instance": "i", "collation": "utf8_bin"}' >"$work/db2.json"
at=$(mark)
out=$("$driver" apply zentara_sql_database "$work/db2.json" --state "$state") || fail "collation: $out"
expect '"requires_new":[]' "$out" "collation change"
updated=$(since "$at" sql.databases.update)
[[ $(grep -c . <<<"$updated") == 1 ]] || fail "one PUT expected: $updated"
expect '"path":"/sql/v1beta4/projects/proj/instances/i/databases/db"' "$updated" "the collation PUT"
for member in '"collation":"utf8_bin"' '"charset":"utf8"' '"name":"db"' '"instance":"i"'; do
  expect "$member" "$updated" "the collation PUT"
done

at=$(mark)
out=$("$driver" import zentara_sql_database i/db --state "$work/imported.json") || fail "import: $out"
expect '"id":"projects/proj/instances/i/databases/db"' "$out" "import"
expect '"collation":"utf8_bin"' "$out" "import"
[[ -n "$(since "$at" sql.databases.get)" ]] || fail "the import read nothing"

at=$(mark)
out=$("$driver" destroy zentara_sql_database --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect '"path":"/sql/v1beta4/projects/proj/instances/i/databases/db"' "$(since "$at" sql.databases.delete)" "the delete"

echo "ok"

#!/usr/bin/env bash
# The provider driver on zentara_stavrum_reservation end to end against the
# standalone fake cloud, with the fake's routes derived from the type's own
# templates: the five Stavrum types listed as built, create named by the
# "reservationId" query parameter, a plan with nothing to do, a capacity
# change in place, import by location and name, destroy, each checked in the
# fake's request log.
#
#   stavrum_reservation_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

"$driver" list >"$work/list.json"
for type in zentara_stavrum_dataset zentara_stavrum_dataset_access zentara_stavrum_connection \
  zentara_stavrum_data_transfer_config zentara_stavrum_reservation; do
  grep -B1 -xF "      \"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

"$driver" routes zentara_stavrum_reservation reservation/v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=stavrum-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_STAVRUM_RESERVATION_CUSTOM_ENDPOINT="https://127.0.0.1:$port/reservation/v1/"
state="$work/state.json"
id=projects/proj/locations/US/reservations/n

cat >"$work/r1.json" <<'JSON'
{"name": "n", "slot_capacity": 100}
JSON
mark_log
out=$("$driver" apply zentara_stavrum_reservation "$work/r1.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$id\"" "$out" "create"
line=$(request reservations.create)
expect '"path":"/reservation/v1/projects/proj/locations/US/reservations"' "$line" "the create request"
expect '"reservationId":"n"' "$line" "the create request"
expect '"body":{"slotCapacity":100}' "$line" "the create request"
expect "\"path\":\"/reservation/v1/$id\"" "$(request reservations.get)" "the create's read"

mark_log
out=$("$driver" plan zentara_stavrum_reservation "$work/r1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/r2.json" <<'JSON'
{"name": "n", "slot_capacity": 300}
JSON
mark_log
out=$("$driver" apply zentara_stavrum_reservation "$work/r2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
line=$(request reservations.patch)
expect "\"path\":\"/reservation/v1/$id\"" "$line" "the update request"
expect '"updateMask":"slotCapacity"' "$line" "the update request"
expect '"body":{"slotCapacity":300}' "$line" "the update request"

mark_log
out=$("$driver" import zentara_stavrum_reservation US/n --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$id\"" "$out" "import"
expect '"slot_capacity":"300"' "$out" "import"
expect "\"path\":\"/reservation/v1/$id\"" "$(request reservations.get)" "the import's read"

mark_log
out=$("$driver" destroy zentara_stavrum_reservation --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect "\"path\":\"/reservation/v1/$id\"" "$(request reservations.delete)" "the delete request"

if grep -qF stavrum-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

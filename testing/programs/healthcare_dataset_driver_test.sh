#!/usr/bin/env bash
# The healthcare dataset through the provider driver against the standalone
# fake cloud: create (the read fills the time zone and the full name), a
# plan with nothing to do, a time-zone change as one PATCH, import, destroy,
# each checked in the fake's request log.
#
#   healthcare_dataset_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_healthcare_dataset
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

"$driver" list >"$work/list.json"
for built in zentara_healthcare_dataset zentara_healthcare_dicom_store zentara_healthcare_fhir_store \
             zentara_healthcare_hl7_v2_store; do
  grep -B1 -F "\"name\": \"$built\"" "$work/list.json" | grep -qF '"built": true' || fail "$built is not built"
done
"$driver" lint >"$work/lint.json" || true
grep -qF '"problems"' "$work/lint.json" || fail "the lint printed no problems list"
if grep -qF "zentara_healthcare_" "$work/lint.json"; then fail "the lint names a healthcare type: $(cat "$work/lint.json")"; fi

# What the service adds to the derived routes: the relative name, and the
# time zone of a dataset created without one.
base=healthcare/v1beta1/
"$driver" routes "$type" "$base" |
  sed -e 's/"server_fields": \[\]/"server_fields": ["name"]/' \
      -e 's/"defaults": null/"defaults": {"timeZone": "UTC"}/' >"$work/routes.json"
grep -qF '"timeZone": "UTC"' "$work/routes.json" || fail "the routes lack the healthcare shapes: $(cat "$work/routes.json")"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_HEALTHCARE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/$base"
state="$work/state.json"
datasets=/${base}projects/proj/locations/l1/datasets

cat >"$work/d.json" <<'JSON'
{"name": "d1", "location": "l1"}
JSON
out=$("$driver" apply "$type" "$work/d.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/locations/l1/datasets/d1"' "$out" "create"
expect '"time_zone":"UTC"' "$out" "create"
expect '"self_link":"projects/proj/locations/l1/datasets/d1"' "$out" "create"
expect '"name":"d1"' "$out" "create"
logged datasets.create POST "$datasets" '"body":{"name":"d1"}'
logged datasets.create POST "$datasets" '"datasetId":"d1"'

out=$("$driver" plan "$type" "$work/d.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/d2.json" <<'JSON'
{"name": "d1", "location": "l1", "time_zone": "America/New_York"}
JSON
out=$("$driver" apply "$type" "$work/d2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
logged datasets.patch PATCH "$datasets/d1" '"body":{"timeZone":"America/New_York"}'
logged datasets.patch PATCH "$datasets/d1" '"updateMask":"timeZone"'
[[ $(grep -cF '"route":"datasets.patch"' "$work/fake.out") == 1 ]] || fail "the update is not one PATCH"

out=$("$driver" import "$type" proj/l1/d1 --state "$work/imported.json") || fail "import: $out"
expect '"id":"projects/proj/locations/l1/datasets/d1"' "$out" "import"
expect '"time_zone":"America/New_York"' "$out" "import"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged datasets.delete DELETE "$datasets/d1"

echo "ok"

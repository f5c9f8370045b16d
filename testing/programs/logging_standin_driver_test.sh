#!/usr/bin/env bash
# The logging types other than the project sink through the provider driver,
# each against a standalone fake cloud that serves the stand-in the type
# declares (`provider_driver routes TYPE`), checked in the fake's request log
# and store: a folder bucket setting adopts a seeded bucket with one masked
# patch, changes its retention in place and is destroyed without a request,
# the bucket left as it was set; an organization exclusion's description
# goes out as a masked patch and its destroy deletes it; a folder sink asks
# for a writer identity of its own and its destination is patched in place.
#
#   logging_standin_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export SSL_CERT_FILE="$work/ca.pem"

# start TYPE [SEED.json]: a fresh fake cloud serving the type's stand-in.
start() {
  "$driver" routes "$1" >"$work/routes.json" || fail "no stand-in for $1"
  local seed=()
  [[ -n "${2:-}" ]] && seed=(--seed "$2")
  start_fake --routes "$work/routes.json" "${seed[@]}" --ca-file "$work/ca.pem" --dump "$work/dump.json"
}
drive() {  # drive COMMAND TYPE ARGS...: the driver's output in $out
  out=$("$driver" "$@" --fake-cloud "https://127.0.0.1:$port/") || fail "$1 $2: $out"
}
# requests METHOD PATH: the fake's request lines of that method and path.
requests() { grep -F "\"method\":\"$1\"" "$work/fake.out" | grep -F "\"path\":\"$2\"" || true; }
dump() {
  rm -f "$work/dump.json"
  kill -USR1 "$fake_pid"
  for _ in $(seq 1 100); do [[ -f "$work/dump.json" ]] && break; sleep 0.05; done
  cat "$work/dump.json"
}

# ---- A folder's bucket setting: the bucket exists before and after.
bucket=v2/folders/123/locations/global/buckets/_Default
cat >"$work/seed.json" <<JSON
{"$bucket": {"name": "folders/123/locations/global/buckets/_Default", "retentionDays": 7,
             "lifecycleState": "ACTIVE", "description": "kept"}}
JSON
start zentara_logging_folder_bucket_config "$work/seed.json"
type=zentara_logging_folder_bucket_config
echo '{"folder": "123", "location": "global", "bucket_id": "_Default"}' >"$work/b1.json"
drive apply $type "$work/b1.json" --state "$work/b.state"
expect '"id":"folders/123/locations/global/buckets/_Default"' "$out" "bucket create"
expect '"retention_days":"30"' "$out" "bucket create"
expect '"description":"kept"' "$out" "bucket create (the bucket's description is read, not cleared)"
line=$(requests PATCH "/$bucket")
expect '"updateMask":"retentionDays"' "$line" "the adopting patch"
expect '"retentionDays":30' "$line" "the adopting patch"
[[ -z "$(requests POST "/${bucket%/*}")" ]] || fail "the bucket setting created a bucket"

echo '{"folder": "123", "location": "global", "bucket_id": "_Default", "retention_days": 90}' >"$work/b2.json"
drive apply $type "$work/b2.json" --state "$work/b.state"
expect '"requires_new":[]' "$out" "bucket update"
expect '"retention_days":"90"' "$out" "bucket update"
[[ $(requests PATCH "/$bucket" | wc -l) == 2 ]] || fail "the retention change is not one more patch"

before=$(grep -c '"method"' "$work/fake.out")
drive destroy $type --state "$work/b.state"
expect '"state":null' "$out" "bucket destroy"
[[ $(grep -c '"method"' "$work/fake.out") == "$before" ]] || fail "the bucket setting's destroy sent a request"
expect '"retentionDays": 90' "$(dump)" "the bucket after the destroy"

# ---- An organization's exclusion.
start zentara_logging_organization_exclusion
type=zentara_logging_organization_exclusion
echo '{"name": "noisy", "org_id": "456", "filter": "severity<INFO"}' >"$work/e1.json"
drive apply $type "$work/e1.json" --state "$work/e.state"
expect '"id":"organizations/456/exclusions/noisy"' "$out" "exclusion create"
[[ -n "$(requests POST /v2/organizations/456/exclusions)" ]] || fail "no exclusion create"
echo '{"name": "noisy", "org_id": "456", "filter": "severity<INFO", "description": "debug lines"}' >"$work/e2.json"
drive apply $type "$work/e2.json" --state "$work/e.state"
expect '"requires_new":[]' "$out" "exclusion update"
line=$(requests PATCH /v2/organizations/456/exclusions/noisy)
expect '"updateMask":"description"' "$line" "the exclusion's patch"
expect '"description":"debug lines"' "$line" "the exclusion's patch"
drive plan $type "$work/e2.json" --state "$work/e.state"
expect '"empty":true' "$out" "a plan after the exclusion's update"
drive destroy $type --state "$work/e.state"
[[ -n "$(requests DELETE /v2/organizations/456/exclusions/noisy)" ]] || fail "no exclusion delete"
[[ "$(dump)" != *exclusions/noisy* ]] || fail "the exclusion outlived its destroy"

# ---- A folder's sink.
start zentara_logging_folder_sink
type=zentara_logging_folder_sink
echo '{"name": "audit", "folder": "123", "destination": "storage.zentaraapis.com/a"}' >"$work/s1.json"
drive apply $type "$work/s1.json" --state "$work/s.state"
expect '"id":"folders/123/sinks/audit"' "$out" "sink create"
expect '"uniqueWriterIdentity":"true"' "$(requests POST /v2/folders/123/sinks)" "the sink create"
echo '{"name": "audit", "folder": "123", "destination": "storage.zentaraapis.com/b"}' >"$work/s2.json"
drive apply $type "$work/s2.json" --state "$work/s.state"
expect '"requires_new":[]' "$out" "sink update"
expect '"updateMask":"destination"' "$(requests PATCH /v2/folders/123/sinks/audit)" "the sink's patch"
drive destroy $type --state "$work/s.state"
expect '"state":null' "$out" "sink destroy"
[[ -n "$(requests DELETE /v2/folders/123/sinks/audit)" ]] || fail "no sink delete"

echo "ok"

#!/usr/bin/env bash
# The storage transfer job through the provider driver against the
# standalone fake cloud's storage-transfer API: create, a plan with nothing
# to do, the description patched in place, import, destroy (a patch to the
# DELETED status), each checked in the fake's request log; the access key
# in no plan and no line of a traced run's log (the state, which the driver
# prints, holds it as state files do); both the job and the bucket notification listed as built.
#
#   storage_transfer_job_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_storage_transfer_job
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

count() { grep -cF "\"route\":\"$1\"" "$work/fake.out" || true; }

expect_built zentara_storage_transfer_job zentara_storage_notification

start_fake --apis storagetransfer --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_STORAGE_TRANSFER_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v1/"
state="$work/state.json"
secret=wJalrXUtnFEMIK7MDENGbPxRfiCYzDRIVERKEY
key_id=AKIDDRIVER0042

job() {  # job DESCRIPTION
  cat <<JSON
{"description": "$1",
 "transfer_spec": [{"vorn_data_sink": [{"bucket_name": "sink"}],
                    "aws_s3_data_source": [{"bucket_name": "s3-src",
                      "aws_access_key": [{"access_key_id": "$key_id", "secret_access_key": "$secret"}]}]}],
 "schedule": [{"schedule_start_date": [{"year": 2026, "month": 3, "day": 1}]}]}
JSON
}

job nightly >"$work/job.json"
plan=$(VZ_LOG=TRACE "$driver" plan "$type" "$work/job.json" 2>"$work/plan.err") || fail "first plan: $plan"
expect '"description"' "$plan" "the first plan"
out=$(VZ_LOG=TRACE "$driver" apply "$type" "$work/job.json" --state "$state" 2>"$work/trace.err") ||
  fail "create: $out $(cat "$work/trace.err")"
expect '"id":"proj/123"' "$out" "create"
expect '"name":"transferJobs/123"' "$out" "create"
logged transferJobs.create POST /v1/transferJobs '"projectId":"proj"'
logged transferJobs.create POST /v1/transferJobs '"status":"ENABLED"'
logged transferJobs.get GET /v1/transferJobs/123 '"projectId":"proj"'
for value in "$secret" "$key_id"; do
  if grep -qF -- "$value" "$work/trace.err"; then fail "the traced log shows the access key"; fi
  if grep -qF -- "$value" <<<"$plan"; then fail "the plan shows the access key: $plan"; fi
  if grep -qF -- "$value" "$work/plan.err"; then fail "the plan's log shows the access key"; fi
done
grep -qF '<redacted>' "$work/trace.err" || fail "the traced log holds no masked request: $(cat "$work/trace.err")"

out=$("$driver" plan "$type" "$work/job.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

job weekly >"$work/weekly.json"
gets=$(count transferJobs.get)
out=$("$driver" apply "$type" "$work/weekly.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
expect '"description":"weekly"' "$out" "update"
logged transferJobs.patch PATCH /v1/transferJobs/123 '"updateTransferJobFieldMask":"description"'
logged transferJobs.patch PATCH /v1/transferJobs/123 '"transferJob":{"description":"weekly"}'
[[ $(count transferJobs.patch) == 1 ]] || fail "the update is not one patch"
[[ $(count transferJobs.get) == "$gets" ]] || fail "the update read the job afterwards"

out=$("$driver" import "$type" proj/123 --state "$work/imported.json") || fail "import: $out"
expect '"id":"proj/123"' "$out" "import"
expect '"description":"weekly"' "$out" "import"
expect '"transfer_spec.0.aws_s3_data_source.0.bucket_name":"s3-src"' "$out" "import"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged transferJobs.patch PATCH /v1/transferJobs/123 '"transferJob":{"status":"DELETED"}'
logged transferJobs.patch PATCH /v1/transferJobs/123 '"updateTransferJobFieldMask":"status"'

echo "ok"

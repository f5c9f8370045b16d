#!/usr/bin/env bash
# The provider driver on the Hadrin job end to end against the standalone
# fake cloud's Hadrin and Streyl API sets: both job types listed as built;
# a PySpark job submitted and polled to DONE, a plan with nothing to do, a
# force_delete change read without a request, import refused, and the
# destroy (cancel, delete, the wait for the job to be gone); a streaming
# Streyl job created from its template, updated by a launch that replaces
# it, and drained on destroy; each checked in the fake's request log.
#
#   hadrin_job_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

count() { requests | grep -cF "\"route\":\"$1\"" || true; }

"$driver" list >"$work/list.json"
for type in zentara_hadrin_job zentara_streyl_job; do
  grep -B1 -xF "      \"name\": \"$type\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $type is not built"
done

start_fake --apis hadrin,streyl --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=hadrin-job-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_HADRIN_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v1/"
state="$work/job.json"
job=/v1/projects/proj/regions/global/jobs/job-1

job_config() {  # job_config FORCE-DELETE
  cat <<JSON
{"placement": [{"cluster_name": "c"}], "force_delete": $1,
 "pyspark_config": [{"main_python_file_uri": "brim://b/main.py", "args": ["x"]}]}
JSON
}

job_config false >"$work/j1.json"
mark_log
out=$("$driver" apply zentara_hadrin_job "$work/j1.json" --state "$state") || fail "submit: $out"
expect '"id":"projects/proj/regions/global/jobs/job-1"' "$out" "submit"
expect '"status.0.state":"DONE"' "$out" "submit"
line=$(request projects.regions.jobs.submit)
expect '"path":"/v1/projects/proj/regions/global/jobs:submit"' "$line" "the submit request"
expect '"pysparkJob":{' "$line" "the submit request"
expect '"loggingConfig":{}' "$line" "the submit request"
[[ $(count projects.regions.jobs.get) -ge 1 ]] || fail "the job was not polled: $(requests)"
requests | grep -F '"route":"projects.regions.jobs.get"' | grep -qF "\"path\":\"$job\"" || fail "the poll's path"

mark_log
out=$("$driver" plan zentara_hadrin_job "$work/j1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

job_config true >"$work/j2.json"
mark_log
out=$("$driver" apply zentara_hadrin_job "$work/j2.json" --state "$state") || fail "force_delete: $out"
expect '"requires_new":[]' "$out" "force_delete"
expect '"force_delete":"true"' "$out" "force_delete"
[[ $(requests | grep -c .) -eq 1 && $(count projects.regions.jobs.get) -eq 1 ]] ||
  fail "force_delete sent more than a read: $(requests)"

if out=$("$driver" import zentara_hadrin_job projects/proj/regions/global/jobs/job-1 --state "$work/imported.json" 2>&1); then
  fail "import: $out"
fi
expect "resource zentara_hadrin_job doesn't support import" "$out" "import"

mark_log
out=$("$driver" destroy zentara_hadrin_job --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect "\"path\":\"$job:cancel\"" "$(request projects.regions.jobs.cancel)" "the cancel"
expect "\"path\":\"$job\"" "$(request projects.regions.jobs.delete)" "the delete"
requests | tail -n 1 | grep -qF '"route":"projects.regions.jobs.get"' ||
  fail "the delete did not wait for the job to be gone: $(requests)"

export ZENTARA_STREYL_CUSTOM_ENDPOINT="https://127.0.0.1:$port/v1b3/"
state="$work/streyl.json"
jobs=/v1b3/projects/proj/locations/r/jobs
streyl_config() {  # streyl_config TEMP-LOCATION
  cat <<JSON
{"name": "words", "zone": "r-a", "template_vorn_path": "vorn://b/templates/stream-words",
 "temp_vorn_location": "$1", "labels": {"team": "a"}}
JSON
}

streyl_config vorn://b/tmp >"$work/s1.json"
mark_log
out=$("$driver" apply zentara_streyl_job "$work/s1.json" --state "$state") || fail "streyl create: $out"
expect '"id":"j1"' "$out" "streyl create"
expect '"type":"JOB_TYPE_STREAMING"' "$out" "streyl create"
line=$(request projects.locations.templates.create)
expect '"path":"/v1b3/projects/proj/locations/r/templates"' "$line" "the streyl create"
expect '"additionalUserLabels":{"team":"a"}' "$line" "the streyl create"

mark_log
out=$("$driver" plan zentara_streyl_job "$work/s1.json" --state "$state") || fail "streyl plan: $out"
expect '"empty":true' "$out" "a second streyl plan"

streyl_config vorn://b/tmp2 >"$work/s2.json"
mark_log
out=$("$driver" apply zentara_streyl_job "$work/s2.json" --state "$state") || fail "streyl update: $out"
expect '"requires_new":[]' "$out" "streyl update"
expect '"id":"j2"' "$out" "streyl update"
line=$(request projects.locations.templates.launch)
expect '"vornPath":"vorn://b/templates/stream-words"' "$line" "the launch"
expect '"update":true' "$line" "the launch"

mark_log
out=$("$driver" destroy zentara_streyl_job --state "$state") || fail "streyl destroy: $out"
expect '"state":null' "$out" "streyl destroy"
line=$(request projects.locations.jobs.update)
expect "\"path\":\"$jobs/j2\"" "$line" "the stop request"
expect '"requestedState":"JOB_STATE_DRAINING"' "$line" "the stop request"

if grep -qF hadrin-job-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

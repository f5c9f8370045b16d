#!/usr/bin/env bash
# The provider driver on zentara_artifact_registry_repository end to end
# against the standalone fake cloud, with the fake's routes derived from the
# type's own templates: create with its operation poll, a plan with nothing
# to do, a labels change (a PUT of the whole repository, awaited), import
# (whose plan with the same configuration is empty), destroy, each checked in
# the fake's request log. The build trigger and the task queue are listed as
# built and pass the lint.
#
#   artifact_registry_repository_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_artifact_registry_repository
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

# The fake's request-log lines since the last mark.
polled_once() {
  local polls
  polls=$(requests | grep -cF '"route":"operations.get"' || true)
  [[ "$polls" -eq 1 ]] || fail "$1 polled its operation $polls times, not once: $(requests)"
}

"$driver" list >"$work/list.json"
for built in zentara_cloudbuild_trigger zentara_artifact_registry_repository zentara_cloud_tasks_queue; do
  grep -B1 -xF "      \"name\": \"$built\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $built is not built"
done
"$driver" lint >"$work/lint.json" || true
grep -qF '"problems"' "$work/lint.json" || fail "the lint printed no problems list"
for t in zentara_cloudbuild_trigger zentara_artifact_registry_repository zentara_cloud_tasks_queue; do
  if grep -qF "$t:" "$work/lint.json"; then fail "the lint names $t: $(cat "$work/lint.json")"; fi
done

"$driver" routes "$type" artifactregistry/v1beta1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=registry-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_ARTIFACT_REGISTRY_CUSTOM_ENDPOINT="https://127.0.0.1:$port/artifactregistry/v1beta1/"
state="$work/state.json"
id=projects/proj/locations/west9/repositories/images
path=/artifactregistry/v1beta1/$id

cat >"$work/r1.json" <<'JSON'
{"repository_id": "images", "format": "DOCKER", "location": "west9", "description": "the images"}
JSON
mark_log
out=$("$driver" apply "$type" "$work/r1.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$id\"" "$out" "create"
expect '"name":"images"' "$out" "create"
line=$(request repositories.create)
expect '"method":"POST"' "$line" "the create request"
expect '"path":"/artifactregistry/v1beta1/projects/proj/locations/west9/repositories"' "$line" "the create request"
expect '"repository_id":"images"' "$line" "the create request"
expect '"format":"DOCKER"' "$line" "the create request"
polled_once "the create"
expect "\"path\":\"$path\"" "$(requests | grep -F '"route":"repositories.get"' | tail -n 1)" "the read after the create"

out=$("$driver" plan "$type" "$work/r1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/r2.json" <<'JSON'
{"repository_id": "images", "format": "DOCKER", "location": "west9", "description": "the images",
 "labels": {"team": "web"}}
JSON
mark_log
out=$("$driver" apply "$type" "$work/r2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
expect '"labels.team":"web"' "$out" "update"
line=$(requests | grep -F '"method":"PUT"' || true)
[[ $(grep -c . <<<"$line") -eq 1 && -n "$line" ]] || fail "the update is not one PUT: $(requests)"
expect "\"path\":\"$path\"" "$line" "the update request"
expect '"labels":{"team":"web"}' "$line" "the update request"
expect '"description":"the images"' "$line" "the update request"
polled_once "the update"

mark_log
out=$("$driver" import "$type" proj/west9/images --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$id\"" "$out" "import"
expect '"repository_id":"images"' "$out" "import"
out=$("$driver" plan "$type" "$work/r2.json" --state "$work/imported.json") || fail "plan after import: $out"
expect '"empty":true' "$out" "the plan after the import"

mark_log
out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect '"method":"DELETE"' "$(request repositories.delete)" "the delete request"
polled_once "the delete"
out=$("$driver" refresh "$type" --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

if grep -qF registry-driver-token "$work/fake.out" "$work/fake.err"; then fail "the token reached the fake's log"; fi

echo "ok"

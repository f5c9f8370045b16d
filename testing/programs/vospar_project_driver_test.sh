#!/usr/bin/env bash
# The Vospar project, its default location and a web app through the
# provider driver against the standalone fake cloud, on the derived routes:
# the platform's verbs on the project (":addVospar", the location appended
# to the project's "resources" by "defaultLocation:finalize"), operations
# polled until done, the web app named by the service, its display name
# patched; destroys that send nothing.
#
#   vospar_project_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

base=vospar/v1beta1/
{
  echo '['
  "$driver" routes zentara_vospar_project_location "$base" | sed -e '1d' -e '$d'
  echo ','
  "$driver" routes zentara_vospar_project "$base" | sed -e '1d' -e '$d'
  echo ','
  "$driver" routes zentara_vospar_web_app "$base" | sed -e '1d' -e '$d'
  echo ']'
} >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_VOSPAR_CUSTOM_ENDPOINT="https://127.0.0.1:$port/$base"
project=/${base}projects/proj

echo '{}' >"$work/p.json"
out=$("$driver" apply zentara_vospar_project "$work/p.json" --state "$work/p.state") || fail "project: $out"
expect '"id":"projects/proj"' "$out" "project"
logged projects.create POST "$project:addVospar" '"body":{}'
logged operations.get GET "$project/operations/operation-fake-1"

echo '{"location_id": "us-c"}' >"$work/l.json"
out=$("$driver" apply zentara_vospar_project_location "$work/l.json" --state "$work/l.state") || fail "location: $out"
expect '"location_id":"us-c"' "$out" "location"
logged 'projects.defaultLocation:finalize' POST "$project/defaultLocation:finalize" '"body":{"locationId":"us-c"}'
out=$("$driver" plan zentara_vospar_project_location "$work/l.json" --state "$work/l.state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan of the location"

echo '{"display_name": "app"}' >"$work/w.json"
out=$("$driver" apply zentara_vospar_web_app "$work/w.json" --state "$work/w.state") || fail "web app: $out"
name=$(sed -n 's/.*"name":"\(projects\/proj\/webApps\/[^"]*\)".*/\1/p' <<<"$out")
[[ -n "$name" ]] || fail "the web app has no name: $out"
expect "\"id\":\"$name\"" "$out" "web app"
logged webApps.create POST "$project/webApps" '"body":{"displayName":"app"}'
echo '{"display_name": "renamed"}' >"$work/w2.json"
out=$("$driver" apply zentara_vospar_web_app "$work/w2.json" --state "$work/w.state") || fail "web app update: $out"
expect '"requires_new":[]' "$out" "web app update"
logged webApps.patch PATCH "/$base$name" '"updateMask":"displayName"'

before=$(wc -l <"$work/fake.out")
for t in web_app:w project_location:l project:p; do
  out=$("$driver" destroy "zentara_vospar_${t%%:*}" --state "$work/${t#*:}.state") || fail "destroy ${t%%:*}: $out"
  expect '"state":null' "$out" "destroy ${t%%:*}"
done
[[ $(wc -l <"$work/fake.out") == "$before" ]] || fail "a destroy sent a request: $(tail -n +"$before" "$work/fake.out")"

echo "ok"

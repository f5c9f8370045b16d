#!/usr/bin/env bash
# The service-directory namespace through the provider driver against the
# standalone fake cloud: create (the server's name becomes the id), a plan
# with nothing to do, a labels change as one PATCH, a new location planned
# as a replacement, import, destroy, each checked in the fake's request log.
#
#   service_directory_namespace_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_service_directory_namespace
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

"$driver" list >"$work/list.json"
for built in zentara_service_directory_namespace zentara_service_directory_service \
             zentara_service_directory_endpoint zentara_vospar_project zentara_vospar_project_location \
             zentara_vospar_web_app zentara_brell_node; do
  grep -B1 -F "\"name\": \"$built\"" "$work/list.json" | grep -qF '"built": true' || fail "$built is not built"
done
"$driver" lint >"$work/lint.json" || true
grep -qF '"problems"' "$work/lint.json" || fail "the lint printed no problems list"
if grep -qE "zentara_(service_directory|vospar|brell)_" "$work/lint.json"; then
  fail "the lint names a type of this group: $(cat "$work/lint.json")"
fi

# The derived routes serve the namespace as it is: the server sets the
# relative name, which reads, updates and deletes address. A service and an
# endpoint below it are served too, with what their templates cannot show:
# the parent's full name spans segments, and each object's path is its
# parent's followed by its own id (every type reads "{+name}", which the
# fake would match for all three).
base=servicedirectory/v1beta1/
"$driver" routes "$type" "$base" >"$work/namespace.json"
grep -A1 -F '"server_fields": [' "$work/namespace.json" | grep -qF '"name"' ||
  fail "the routes lack the relative name: $(cat "$work/namespace.json")"
{
  echo '['
  "$driver" routes zentara_service_directory_endpoint "$base" | sed -e '1d' -e '$d' \
    -e 's#{service}/endpoints"#{+service}/endpoints"#' -e 's#"object": ".*"#"object": "'"$base"'{+service}/endpoints/{endpoint_id}"#'
  echo ','
  "$driver" routes zentara_service_directory_service "$base" | sed -e '1d' -e '$d' \
    -e 's#{namespace}/services"#{+namespace}/services"#' -e 's#"object": ".*"#"object": "'"$base"'{+namespace}/services/{service_id}"#'
  echo ','
  sed -e '1d' -e '$d' -e 's#"object": ".*"#"object": "'"$base"'projects/{project}/locations/{location}/namespaces/{namespace_id}"#' \
    "$work/namespace.json"
  echo ']'
} >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_SERVICE_DIRECTORY_CUSTOM_ENDPOINT="https://127.0.0.1:$port/$base"
state="$work/state.json"
namespaces=/${base}projects/proj/locations/l1/namespaces
name=projects/proj/locations/l1/namespaces/ns1

cat >"$work/n.json" <<'JSON'
{"location": "l1", "namespace_id": "ns1", "labels": {"team": "a"}}
JSON
out=$("$driver" apply "$type" "$work/n.json" --state "$state") || fail "create: $out"
expect "\"id\":\"$name\"" "$out" "create"
expect "\"name\":\"$name\"" "$out" "create"
logged namespaces.create POST "$namespaces" '"body":{"labels":{"team":"a"}}'
logged namespaces.create POST "$namespaces" '"namespaceId":"ns1"'

out=$("$driver" plan "$type" "$work/n.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/n2.json" <<'JSON'
{"location": "l1", "namespace_id": "ns1", "labels": {"team": "b"}}
JSON
out=$("$driver" apply "$type" "$work/n2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
logged namespaces.patch PATCH "/$base$name" '"body":{"labels":{"team":"b"}}'
logged namespaces.patch PATCH "/$base$name" '"updateMask":"labels"'
[[ $(grep -cF '"route":"namespaces.patch"' "$work/fake.out") == 1 ]] || fail "the update is not one PATCH"

cat >"$work/moved.json" <<'JSON'
{"location": "l2", "namespace_id": "ns1", "labels": {"team": "b"}}
JSON
out=$("$driver" plan "$type" "$work/moved.json" --state "$state") || fail "plan of a new location: $out"
expect '"requires_new":["location"]' "$out" "a new location"

out=$("$driver" import "$type" proj/l1/ns1 --state "$work/imported.json") || fail "import: $out"
expect "\"id\":\"$name\"" "$out" "import"
expect '"labels.team":"b"' "$out" "import"

# A service in the namespace and an endpoint in the service.
cat >"$work/s.json" <<JSON
{"namespace": "$name", "service_id": "svc", "metadata": {"k": "v"}}
JSON
out=$("$driver" apply zentara_service_directory_service "$work/s.json" --state "$work/s.state") || fail "service: $out"
expect "\"id\":\"$name/services/svc\"" "$out" "service"
logged services.create POST "/$base$name/services" '"serviceId":"svc"'
cat >"$work/e.json" <<JSON
{"service": "$name/services/svc", "endpoint_id": "ep", "address": "10.0.0.1", "port": 8080}
JSON
out=$("$driver" apply zentara_service_directory_endpoint "$work/e.json" --state "$work/e.state") || fail "endpoint: $out"
expect "\"id\":\"$name/services/svc/endpoints/ep\"" "$out" "endpoint"
expect '"port":"8080"' "$out" "endpoint"
logged endpoints.create POST "/$base$name/services/svc/endpoints" '"body":{"address":"10.0.0.1","port":8080}'
sed -e 's/8080/9090/' "$work/e.json" >"$work/e2.json"
out=$("$driver" apply zentara_service_directory_endpoint "$work/e2.json" --state "$work/e.state") || fail "endpoint update: $out"
logged endpoints.patch PATCH "/$base$name/services/svc/endpoints/ep" '"updateMask":"port"'
out=$("$driver" destroy zentara_service_directory_endpoint --state "$work/e.state") || fail "destroy endpoint: $out"
logged endpoints.delete DELETE "/$base$name/services/svc/endpoints/ep"
out=$("$driver" destroy zentara_service_directory_service --state "$work/s.state") || fail "destroy service: $out"
logged services.delete DELETE "/$base$name/services/svc"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged namespaces.delete DELETE "/$base$name"

echo "ok"

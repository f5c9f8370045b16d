#!/usr/bin/env bash
# The global target HTTPS proxy through the provider driver against the
# standalone fake cloud: create, a plan with nothing to do, a new URL map in
# place (setUrlMap, which the service takes without "global/"), import,
# destroy, each checked in the fake's request log.
#
#   target_https_proxy_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_compute_target_https_proxy
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

"$driver" list >"$work/list.json"
for built in zentara_compute_target_http_proxy zentara_compute_target_https_proxy \
             zentara_compute_region_target_http_proxy zentara_compute_region_target_https_proxy; do
  grep -B1 -F "\"name\": \"$built\"" "$work/list.json" | grep -qF '"built": true' || fail "$built is not built"
done

"$driver" routes "$type" compute/v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/v1/"
state="$work/state.json"
objects=/compute/v1/projects/proj/global/targetHttpsProxies

cat >"$work/web.json" <<'JSON'
{"name": "web", "url_map": "map-a", "ssl_certificates": ["cert-a"]}
JSON
out=$("$driver" apply "$type" "$work/web.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/global/targetHttpsProxies/web"' "$out" "create"
expect '"quic_override":"NONE"' "$out" "create"
logged targetHttpsProxies.create POST "$objects" '"urlMap":"projects/proj/global/urlMaps/map-a"'
logged targetHttpsProxies.create POST "$objects" '"sslCertificates":["projects/proj/global/sslCertificates/cert-a"]'
expect '"route":"operations.get"' "$(cat "$work/fake.out")" "the fake's request log"
logged targetHttpsProxies.get GET "$objects/web"

out=$("$driver" plan "$type" "$work/web.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/web-b.json" <<'JSON'
{"name": "web", "url_map": "map-b", "ssl_certificates": ["cert-a"]}
JSON
out=$("$driver" apply "$type" "$work/web-b.json" --state "$state") || fail "update: $out"
expect '"changes":["url_map"]' "$out" "update"
# The service answers the map as a full link.
expect '"url_map":"https://www.zentaraapis.com/compute/v1/projects/proj/global/urlMaps/map-b"' "$out" "update"
logged targetHttpsProxies.setUrlMap POST /compute/v1/projects/proj/targetHttpsProxies/web/setUrlMap \
  '"body":{"urlMap":"projects/proj/global/urlMaps/map-b"}'
if grep -qF '"route":"targetHttpsProxies.setSslCertificates"' "$work/fake.out"; then
  fail "an unchanged certificate list was sent"
fi

out=$("$driver" import "$type" proj/web --state "$work/imported.json") || fail "import: $out"
expect '"id":"projects/proj/global/targetHttpsProxies/web"' "$out" "import"
expect '"url_map":"https://www.zentaraapis.com/compute/v1/projects/proj/global/urlMaps/map-b"' "$out" "import"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged targetHttpsProxies.delete DELETE "$objects/web"
out=$("$driver" refresh "$type" --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

echo "ok"

#!/usr/bin/env bash
# The Tessary service through the provider driver against the standalone
# fake cloud, with the service's stand-in below each location's path: create
# polled until the service reports Ready (its traffic the service's), a plan
# with nothing to do, an image change as one PUT of the document, polled to
# Ready again, a PUT from a stale state refused for its resource version,
# import, destroy, each checked in the fake's request log.
#
#   tessary_service_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_tessary_service
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

expect_built zentara_tessary_service zentara_tessary_domain_mapping
"$driver" lint >"$work/lint.json" || true
grep -qF '"problems"' "$work/lint.json" || fail "the lint printed no problems list"
if grep -qF "zentara_tessary_" "$work/lint.json"; then fail "the lint names a Tessary type: $(cat "$work/lint.json")"; fi

# The stand-in's services, each below its location's path.
"$driver" routes "$type" |
  sed -e 's#"collection": "apis/#"collection": "{location}/apis/#' -e 's#"object": "apis/#"object": "{location}/apis/#' \
      >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_TESSARY_CUSTOM_ENDPOINT="https://127.0.0.1:$port/{{location}}/"
state="$work/state.json"
objects=/west9/apis/serving.knative.dev/v1/namespaces/proj/services

cat >"$work/s.json" <<'JSON'
{"name": "s", "location": "west9", "template": [{"spec": [{"containers": [{"image": "img"}]}]}]}
JSON
out=$("$driver" apply "$type" "$work/s.json" --state "$state") || fail "create: $out"
expect '"id":"locations/west9/namespaces/proj/services/s"' "$out" "create"
logged services.create POST "$objects" '"apiVersion":"serving.knative.dev/v1"'
logged services.create POST "$objects" '"metadata":{"name":"s"}'
logged services.get GET "$objects/s"
[[ $(grep -cF '"route":"services.get"' "$work/fake.out") -ge 2 ]] || fail "the create did not poll until Ready"
expect '"status.0.conditions.0.status":"True"' "$out" "create"
expect '"traffic.0.percent":"100"' "$out" "create (the service's traffic)"
expect '"traffic.0.latest_revision":"true"' "$out" "create (the service's traffic)"

out=$("$driver" plan "$type" "$work/s.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cp "$state" "$work/stale.json"
sed 's/"img"/"img2"/' "$work/s.json" >"$work/s2.json"
mark_log
out=$("$driver" apply "$type" "$work/s2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
logged services.update PUT "$objects/s" '"image":"img2"'
[[ $(grep -cF '"route":"services.update"' "$work/fake.out") == 1 ]] || fail "the update is not one PUT"
[[ $(requests | grep -cF '"route":"services.get"') -ge 2 ]] || fail "the update did not poll until Ready: $(requests)"
expect '"status.0.conditions.0.status":"True"' "$out" "update"

# The copy of the state taken before the update holds the old resource
# version: its PUT is refused.
sed 's/"img"/"img3"/' "$work/s.json" >"$work/s3.json"
if out=$("$driver" apply "$type" "$work/s3.json" --state "$work/stale.json" 2>&1); then fail "a stale update passed: $out"; fi
expect 'Error updating Service' "$out" "a stale update"
expect '409' "$out" "a stale update"

out=$("$driver" import "$type" west9/s --state "$work/imported.json") || fail "import: $out"
expect '"id":"locations/west9/namespaces/proj/services/s"' "$out" "import"
expect '"template.0.spec.0.containers.0.image":"img2"' "$out" "import"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged services.delete DELETE "$objects/s"

echo "ok"

#!/usr/bin/env bash
# A DNS managed zone through the provider driver against the standalone fake
# cloud: create, a plan with nothing to do, an update of its labels and
# description (one PATCH), import, destroy; then a record set in a zone of
# the fake's DNS store (a change that adds it, one that replaces it, one
# that deletes it). The fake's request log shows the POST, the PATCH, the
# changes and the DELETE.
#
#   dns_managed_zone_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_dns_managed_zone
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

expect_built zentara_dns_managed_zone zentara_dns_policy zentara_dns_record_set
"$driver" lint >"$work/lint.json" || true
grep -qF '"problems"' "$work/lint.json" || fail "the lint printed no problems list"
for t in zentara_dns_managed_zone zentara_dns_policy; do
  if grep -qF "$t:" "$work/lint.json"; then fail "the lint names $t: $(cat "$work/lint.json")"; fi
done

"$driver" routes "$type" dns/v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --apis dns --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_DNS_CUSTOM_ENDPOINT="https://127.0.0.1:$port/dns/v1/"
state="$work/state.json"
zones=/dns/v1/projects/proj/managedZones

cat >"$work/z1.json" <<'JSON'
{"name": "z1", "dns_name": "example.com.", "labels": {"team": "web"}, "reverse_lookup": false}
JSON
out=$("$driver" apply "$type" "$work/z1.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/managedZones/z1"' "$out" "create"
expect '"visibility":"public"' "$out" "create"
logged managedZones.create POST "$zones" '"dnsName":"example.com."'
logged managedZones.create POST "$zones" '"description":"Managed by Varozudaz"'

out=$("$driver" plan "$type" "$work/z1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/z1b.json" <<'JSON'
{"name": "z1", "dns_name": "example.com.", "description": "the web zone"}
JSON
out=$("$driver" apply "$type" "$work/z1b.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
expect '"description":"the web zone"' "$out" "update"
logged managedZones.patch PATCH "$zones/z1" '"labels":{}'
logged managedZones.patch PATCH "$zones/z1" '"description":"the web zone"'
[[ $(grep -cF '"route":"managedZones.patch"' "$work/fake.out") == 1 ]] || fail "the update is not one PATCH"

out=$("$driver" import "$type" proj/z1 --state "$work/imported.json") || fail "import: $out"
expect '"id":"projects/proj/managedZones/z1"' "$out" "import"
expect '"description":"the web zone"' "$out" "import"

# A record set in the zone: every write is a change the fake applies.
rstate="$work/rrset.json"
cat >"$work/www.json" <<'JSON'
{"managed_zone": "z1", "name": "www.example.com.", "type": "A", "ttl": 300, "rrdatas": ["192.0.2.1"]}
JSON
out=$("$driver" apply zentara_dns_record_set "$work/www.json" --state "$rstate") || fail "record set create: $out"
expect '"id":"z1/www.example.com./A"' "$out" "record set create"
logged changes.create POST "$zones/z1/changes" '"additions":[{"name":"www.example.com."'
expect '"route":"changes.get"' "$(cat "$work/fake.out")" "the fake's request log"
out=$("$driver" plan zentara_dns_record_set "$work/www.json" --state "$rstate") || fail "record set plan: $out"
expect '"empty":true' "$out" "a second record set plan"
sed 's/"ttl": 300/"ttl": 600/' "$work/www.json" >"$work/www2.json"
out=$("$driver" apply zentara_dns_record_set "$work/www2.json" --state "$rstate") || fail "record set update: $out"
expect '"ttl":"600"' "$out" "record set update"
logged changes.create POST "$zones/z1/changes" '"deletions":[{"name":"www.example.com.","rrdatas":["192.0.2.1"],"ttl":300'
out=$("$driver" destroy zentara_dns_record_set --state "$rstate") || fail "record set destroy: $out"
expect '"state":null' "$out" "record set destroy"
[[ $(grep -cF '"route":"changes.create"' "$work/fake.out") == 3 ]] || fail "not three changes"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged managedZones.delete DELETE "$zones/z1"
out=$("$driver" refresh "$type" --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

echo "ok"

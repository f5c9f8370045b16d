#!/usr/bin/env bash
# The provider driver on the access-policy types end to end against the
# standalone fake cloud, served by the stand-ins the types declare (one
# policy holder per target): a project member through the resource
# manager's ":setIamPolicy" with the etag it read, a compute instance
# binding through compute's "/setIamPolicy" and its update, a bucket's whole
# policy through the "iam" sub-resource's PUT, an organization's audit
# configurations (a changed service leaves the old service's settings), a
# deleted principal refused with the type's own words, and the fake holding
# no policy once everything is destroyed.
#
#   iam_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# What the fake holds besides the seeded targets, one path a line.
held() {
  rm -f "$work/dump.txt"
  kill -USR1 "$fake_pid"
  for _ in $(seq 1 100); do [[ -f "$work/dump.txt" ]] && break; sleep 0.05; done
  [[ -f "$work/dump.txt" ]] || fail "the fake wrote no dump"
  grep -v '^[][{} "]' "$work/dump.txt" | grep -vxF -f "$work/seeded.txt" || true
}
serve() {  # serve TYPE [PATH]: a fresh fake serving TYPE's stand-in, holding the target at PATH
  "$driver" routes "$1" >"$work/routes.json" || fail "no stand-in for $1"
  echo "${2:-}" >"$work/seeded.txt"
  if [[ -n "${2:-}" ]]; then echo "{\"$2\": {\"name\": \"${2##*/}\"}}"; else echo '{}'; fi >"$work/seed.json"
  start_fake --routes "$work/routes.json" --seed "$work/seed.json" --ca-file "$work/ca.pem" --dump "$work/dump.txt"
  mark=1
}
drive() {  # drive COMMAND TYPE ARGS...: the driver's output in $out
  out=$("$driver" "$@" --fake-cloud "https://127.0.0.1:$port/" --instant-clock 2>>"$work/driver.log") || fail "$1 $2: $out"
}

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=iam-driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_ZONE=us-central1-a

"$driver" list >"$work/list.json"
for t in zentara_project_iam_member zentara_organization_iam_audit_config zentara_quonda_database_iam_policy; do
  grep -B1 -xF "      \"name\": \"$t\"" "$work/list.json" | grep -qF '"built": true' || fail "list: $t is not built"
done

# A project member: read with policy version 3, written with the read etag.
type=zentara_project_iam_member
serve "$type"
echo '{"role": "roles/viewer", "member": "user:Ann@example.com"}' >"$work/member.json"
drive apply "$type" "$work/member.json" --state "$work/member.state"
expect '"id":"proj/roles/viewer/user:ann@example.com"' "$out" "member create"
expect '"requestedPolicyVersion":3' "$(requests | grep -F '"path":"/v1/projects/proj:getIamPolicy"' | head -n 1)" \
  "the member's policy read"
line=$(request policies.setIamPolicy)
expect '"path":"/v1/projects/proj:setIamPolicy"' "$line" "the member's write"
expect '"etag":"BwY0="' "$line" "the member's write"
expect '"members":["user:ann@example.com"]' "$line" "the member's write (normalised)"
drive plan "$type" "$work/member.json" --state "$work/member.state"
expect '"empty":true' "$out" "a second member plan"
# A deleted principal is refused before any request, in the type's words.
echo '{"role": "roles/viewer", "member": "deleted:user:old@example.com?uid=1"}' >"$work/deleted.json"
mark_log
if out=$("$driver" plan "$type" "$work/deleted.json" --fake-cloud "https://127.0.0.1:$port/" 2>&1); then
  fail "a deleted principal was planned: $out"
fi
expect "Varozudaz does not support IAM members for deleted principals" "$out" "the deleted principal"
if grep -qF "invalid value for" <<<"$out"; then fail "the refusal is wrapped: $out"; fi
[[ -z "$(requests)" ]] || fail "the refused plan sent a request: $(requests)"
drive destroy "$type" --state "$work/member.state"
expect '"state":null' "$out" "member destroy"
[[ -z "$(held)" ]] || fail "the fake still holds: $(held)"

# A compute instance binding: "/getIamPolicy" and "/setIamPolicy" below the
# instance, the update replacing the role's members.
type=zentara_compute_instance_iam_binding
serve "$type" projects/proj/zones/us-central1-a/instances/vm
vm=/compute/beta/projects/proj/zones/us-central1-a/instances/vm
echo '{"instance_name": "vm", "role": "roles/compute.admin", "members": ["user:ann@example.com"]}' >"$work/b1.json"
drive apply "$type" "$work/b1.json" --state "$work/b.state"
expect '"id":"projects/proj/zones/us-central1-a/instances/vm/roles/compute.admin"' "$out" "binding create"
expect "\"path\":\"$vm/setIamPolicy\"" "$(request policies.setIamPolicy)" "the binding's write"
sed 's/"user:ann@example.com"]/"user:ann@example.com", "user:bob@example.com"]/' "$work/b1.json" >"$work/b2.json"
mark_log
drive apply "$type" "$work/b2.json" --state "$work/b.state"
expect '"requires_new":[]' "$out" "binding update"
expect '"members":["user:ann@example.com","user:bob@example.com"]' "$(request policies.setIamPolicy)" \
  "the binding's update"
drive import "$type" "projects/proj/zones/us-central1-a/instances/vm roles/compute.admin" --state "$work/bi.state"
expect '"members.#":"2"' "$out" "binding import"
drive destroy "$type" --state "$work/b.state"
[[ -z "$(held)" ]] || fail "the fake still holds: $(held)"

# A bucket's whole policy: the "iam" sub-resource, read and written whole.
type=zentara_storage_bucket_iam_policy
serve "$type" storage/v1/b/bkt
cat >"$work/p.json" <<'JSON'
{"bucket": "bkt", "policy_data": "{\"bindings\":[{\"role\":\"roles/storage.objectViewer\",\"members\":[\"allUsers\"]}]}"}
JSON
drive apply "$type" "$work/p.json" --state "$work/p.state"
line=$(request policies.setIamPolicy)
expect '"method":"PUT"' "$line" "the bucket policy's write"
expect '"path":"/storage/v1/b/bkt/iam"' "$line" "the bucket policy's write"
drive plan "$type" "$work/p.json" --state "$work/p.state"
expect '"empty":true' "$out" "a second bucket policy plan"
[[ -n "$(held | grep -F 'storage/v1/b/bkt:iamPolicy')" ]] || fail "the fake holds no bucket policy: $(held)"
drive destroy "$type" --state "$work/p.state"
[[ -z "$(held)" ]] || fail "the fake still holds: $(held)"

# An organization's audit configurations: a changed service is written in
# place and the old service keeps its settings; the destroy takes only the
# configured service out.
type=zentara_organization_iam_audit_config
serve "$type"
audit() { echo "{\"org_id\": \"456\", \"service\": \"$1\", \"audit_log_config\": [{\"log_type\": \"DATA_READ\"}]}"; }
audit storage.zentaraapis.com >"$work/a1.json"
audit pubsub.zentaraapis.com >"$work/a2.json"
drive apply "$type" "$work/a1.json" --state "$work/a.state"
expect '"id":"456/audit_config/storage.zentaraapis.com"' "$out" "audit config create"
drive apply "$type" "$work/a2.json" --state "$work/a.state"
expect '"requires_new":[]' "$out" "audit config service change"
expect '"id":"456/audit_config/pubsub.zentaraapis.com"' "$out" "audit config service change"
held >/dev/null
grep -qF '"service": "storage.zentaraapis.com"' "$work/dump.txt" || fail "the old service went: $(cat "$work/dump.txt")"
grep -qF '"service": "pubsub.zentaraapis.com"' "$work/dump.txt" || fail "no new service: $(cat "$work/dump.txt")"
drive destroy "$type" --state "$work/a.state"
held >/dev/null
grep -qF '"service": "storage.zentaraapis.com"' "$work/dump.txt" || fail "the destroy took the old service out"
if grep -qF '"service": "pubsub.zentaraapis.com"' "$work/dump.txt"; then fail "the destroy left its service"; fi

if grep -qF iam-driver-token "$work/fake.out" "$work/fake.err" "$work/driver.log"; then fail "the token reached a log"; fi
echo "ok"

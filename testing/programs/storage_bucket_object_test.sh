#!/usr/bin/env bash
# The bucket object type end to end through the provider driver against the
# standalone fake cloud's storage APIs: a multipart upload of `content`, a
# plan with nothing to do, changed content applied as a replacement (with
# TRACE dumps that never show it), the refused import, destroy, each checked
# in the fake's request log; an object whose name holds "/"; an object that
# a locked retention policy keeps, whose destroy and its bucket's are
# refused.
#
#   storage_bucket_object_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

# The last request the fake logged for a method, and how many it logged.
logged() { grep -F "\"route\":\"$1\"" "$work/fake.out" | tail -n 1 || true; }
count() { grep -cF "\"route\":\"$1\"" "$work/fake.out" || true; }

expect '{"built":true,"name":"zentara_storage_bucket_object"}' "$("$driver" list | tr -d ' \n')" "list"

start_fake --apis storage --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_STORAGE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/"
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/v1/"
state="$work/state.json"

echo '{"name": "bk"}' >"$work/bk.json"
out=$("$driver" apply zentara_storage_bucket "$work/bk.json" --state "$work/bucket.json") || fail "bucket: $out"

cat >"$work/a.json" <<'JSON'
{"bucket": "bk", "name": "a.txt", "content": "hello", "content_language": "en"}
JSON
out=$("$driver" apply zentara_storage_bucket_object "$work/a.json" --state "$state") || fail "create: $out"
expect '"id":"bk-a.txt"' "$out" "create"
expect '"md5hash":"XUFAKrxLKna5cZ2REBfFkg=="' "$out" "create"
expect '"detect_md5hash":"XUFAKrxLKna5cZ2REBfFkg=="' "$out" "create"
expect '"content_type":"text/plain; charset=utf-8"' "$out" "create"
upload=$(logged objects.insert)
expect '"path":"/upload/storage/v1/b/bk/o"' "$upload" "the upload"
expect '"name":"a.txt"' "$upload" "the upload"
expect '"uploadType":"multipart"' "$upload" "the upload"
expect '{\"bucket\":\"bk\",\"contentLanguage\":\"en\"}' "$upload" "the upload's record"
[[ "$(count objects.get)" == 1 ]] || fail "one read after the upload expected"

out=$("$driver" plan zentara_storage_bucket_object "$work/a.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

cat >"$work/a2.json" <<'JSON'
{"bucket": "bk", "name": "a.txt", "content": "the s3cr3t text", "content_language": "en"}
JSON
out=$(VZ_LOG=TRACE "$driver" apply zentara_storage_bucket_object "$work/a2.json" --state "$state" 2>"$work/trace.err") ||
  fail "replace: $out"
expect '"requires_new":["content"' "$out" "replace"
[[ "$(count objects.delete)" == 1 ]] || fail "the replacement deletes the object once"
[[ "$(count objects.insert)" == 2 ]] || fail "the replacement uploads once"
expect '<15 bytes of media>' "$(cat "$work/trace.err")" "the trace"
if grep -qF 's3cr3t' "$work/trace.err"; then fail "the content shows in the trace"; fi
# The plan (the driver prints the state after it, which holds the content).
if grep -qF 's3cr3t' <<<"${out%%\"state\":*}"; then fail "the content shows in the plan"; fi

out=$("$driver" import zentara_storage_bucket_object bk-a.txt --state "$work/imported.json" 2>&1) &&
  fail "import should fail: $out"
expect "doesn't support import" "$out" "import"

out=$("$driver" destroy zentara_storage_bucket_object --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
expect '"path":"/b/bk/o/a.txt"' "$(logged objects.delete)" "the delete"
[[ "$(count objects.delete)" == 2 ]] || fail "destroy deletes the object"

# A name that holds "/" names one object, read, planned and deleted as such.
echo '{"bucket": "bk", "name": "dir/b.txt", "content": "x"}' >"$work/nested.json"
out=$("$driver" apply zentara_storage_bucket_object "$work/nested.json" --state "$work/nested.state") ||
  fail "create of dir/b.txt: $out"
expect '"id":"bk-dir/b.txt"' "$out" "create of dir/b.txt"
expect '"output_name":"dir/b.txt"' "$out" "create of dir/b.txt"
out=$("$driver" plan zentara_storage_bucket_object "$work/nested.json" --state "$work/nested.state") || fail "plan: $out"
expect '"empty":true' "$out" "a plan of dir/b.txt"
out=$("$driver" destroy zentara_storage_bucket_object --state "$work/nested.state") || fail "destroy of dir/b.txt: $out"
expect '"path":"/b/bk/o/dir/b.txt"' "$(logged objects.delete)" "the delete of dir/b.txt"
[[ "$(count objects.delete)" == 3 ]] || fail "destroy deletes dir/b.txt"

# A locked retention policy of an hour keeps the object for that hour: its
# destroy is refused, and so is its bucket's, force_destroy or not.
echo '{"name": "kept", "force_destroy": true, "retention_policy": [{"retention_period": 3600, "is_locked": true}]}' \
  >"$work/kept.json"
out=$("$driver" apply zentara_storage_bucket "$work/kept.json" --state "$work/kept.state") || fail "bucket kept: $out"
echo '{"bucket": "kept", "name": "log.txt", "content": "x"}' >"$work/log.json"
out=$("$driver" apply zentara_storage_bucket_object "$work/log.json" --state "$work/log.state") || fail "object: $out"
if out=$("$driver" destroy zentara_storage_bucket_object --state "$work/log.state" 2>&1); then
  fail "an object under retention was deleted: $out"
fi
expect 'Error deleting contents of object log.txt' "$out" "the destroy of an object under retention"
expect 'retention policy' "$out" "the destroy of an object under retention"
if out=$("$driver" destroy zentara_storage_bucket --state "$work/kept.state" 2>&1); then
  fail "a bucket holding an object under retention was deleted: $out"
fi
expect "Bucket 'kept' contains objects that have not met the retention period yet and cannot be deleted." "$out" \
  "the destroy of the bucket"

echo "ok"

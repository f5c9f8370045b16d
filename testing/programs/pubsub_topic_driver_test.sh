#!/usr/bin/env bash
# The messaging topic through the provider driver against the standalone
# fake cloud, at a custom endpoint below a path prefix: a create by PUT
# polled until the eventually consistent service reads it, a plan with
# nothing to do, a labels change as one PATCH wrapping the topic, import,
# destroy, each checked in the fake's request log.
#
#   pubsub_topic_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

driver=$1
fake=$2
type=zentara_pubsub_topic
work=$(mktemp -d)
fake_pid=""
source "$(dirname "$0")/driver_test_lib.sh"

expect_built zentara_pubsub_topic zentara_pubsub_subscription
"$driver" lint >"$work/lint.json" || true
grep -qF '"problems"' "$work/lint.json" || fail "the lint printed no problems list"
if grep -qF "zentara_pubsub_" "$work/lint.json"; then fail "the lint names a messaging type: $(cat "$work/lint.json")"; fi

# What the service adds to the derived routes: the collection above the
# topic's path, a create by PUT only once, the relative name, updates
# wrapping the topic, two reads of a new topic that do not find it yet.
base=msg/pubsub/v1/
"$driver" routes "$type" "$base" |
  sed -e 's#"collection": "\(.*\)/{name}"#"collection": "\1"#' \
      -e 's/"server_fields": \[\]/"server_fields": ["name"]/' \
      -e 's/"update_wrapper": ""/"update_wrapper": "topic"/' \
      -e 's/"put_creates_only": false/"put_creates_only": true/' \
      -e 's/"unseen_reads": 0/"unseen_reads": 2/' >"$work/routes.json"
grep -qF '"unseen_reads": 2' "$work/routes.json" || fail "the routes lack the messaging shapes: $(cat "$work/routes.json")"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem"

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_PUBSUB_CUSTOM_ENDPOINT="https://127.0.0.1:$port/$base"
state="$work/state.json"
topic=/${base}projects/proj/topics/t1

cat >"$work/t.json" <<'JSON'
{"name": "t1", "labels": {"team": "a"}}
JSON
out=$("$driver" apply "$type" "$work/t.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/topics/t1"' "$out" "create"
logged topics.create PUT "$topic" '"body":{"labels":{"team":"a"}}'
[[ $(grep -F '"route":"topics.get"' "$work/fake.out" | grep -cF "\"path\":\"$topic\"") == 4 ]] ||
  fail "the create did not poll twice past the unseen reads and then read"

out=$("$driver" plan "$type" "$work/t.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

sed 's/"a"/"b"/' "$work/t.json" >"$work/t2.json"
out=$("$driver" apply "$type" "$work/t2.json" --state "$state") || fail "update: $out"
expect '"requires_new":[]' "$out" "update"
logged topics.patch PATCH "$topic" '"body":{"topic":{"labels":{"team":"b"}}}'
logged topics.patch PATCH "$topic" '"updateMask":"labels"'

out=$("$driver" import "$type" proj/t1 --state "$work/imported.json") || fail "import: $out"
expect '"id":"projects/proj/topics/t1"' "$out" "import"
expect '"labels.team":"b"' "$out" "import"

out=$("$driver" destroy "$type" --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
logged topics.delete DELETE "$topic"

echo "ok"

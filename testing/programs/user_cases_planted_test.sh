#!/usr/bin/env bash
# The user cases' runner against faults planted for it: the cases of
# user_cases_planted.json, written from the descriptions of the driver's test
# types, run through the runner itself, and exactly those that a planted
# fault breaks must fail, each at its step and for its reason (a check that
# stops checking lets its case pass here). The sound cases pass, a pending
# case that fails is reported, one that passes fails. Then the files the
# runner refuses (an unknown member or step), and one case run alone.
#
#   user_cases_planted_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"
runner=$(dirname "$0")/user_cases_test.sh
planted=$(dirname "$0")/user_cases_planted.json
run() { "$runner" "$driver" "$fake" "$work/src" "$@" 2>"$work/runner.err"; }
mkdir -p "$work/src"

if out=$(run "$planted"); then fail "the planted cases passed: $out"; fi
# Each case's line, from its start: the sound ones pass; each planted fault
# fails its case at the step that shows it.
while IFS= read -r line; do
  grep -qxF -- "$line" <<<"$out" || grep -qF -- "$line" < <(cut -c1-${#line} <<<"$out") ||
    fail "no line starting \"$line\" in: $out"
done <<'EOF'
pass zentara_test_widget: a widget's life
pass zentara_storage_bucket: a create whose failure the type writes to standard output without a line feed
pass zentara_test_widget: a stray widget made outside stays
pass data.zentara_compute_network: a network read by name
pass bridge.ComputeNetwork: a network document
pass zentara_compute_backend_bucket_signed_url_key: the parent's stand-in first
pass zentara_test_sprocket: a sprocket of few teeth, at apply
pass zentara_test_sprocket: a locked sprocket stays
pass zentara_test_widget: a widget cleared outside by its fingerprint
pass data.zentara_test_sprocket: a sprocket the service does not hold
pass data.zentara_client_config: a data source that asks the service nothing
pass zentara_test_sprocket: a sprocket without a site, the service says
pass zentara_logging_metric: a metric's name travels as one segment
pass zentara_logging_metric: a metric's name of a percent sign travels escaped once
pass bridge.TestVault: a vault's code changed as kubectl applies it
pass bridge.TestSprocket: a sprocket document without a site, the service says
pass bridge.TestSprocket: a locked sprocket document stays
pass zentara_test_badge: a badge's title is the project's own, over pages
pass zentara_test_ribbon: a ribbon's title is the project's own, on one page
pass zentara_test_widget: a widget whose operation fails leaves nothing
pass zentara_test_widget: a widget whose operation never ends is kept
pass zentara_test_widget: a widget that may not be read is not imported
pass zentara_test_widget: a widget's secret stays out of what it shows
pass zentara_test_lockbox: a lockbox's pin stays out of what it shows
FAIL zentara_test_widget: a stray widget made outside: step 3 (destroy): the stand-in still holds projects/proj/global/widgets/stray
FAIL: passes, drop its pending mark zentara_test_widget: marked pending, and settles
FAIL zentara_test_sprocket: another site makes a new sprocket: step 2 (apply): expected "replaces" (keys [site]), the plan changes the object in place: changes [site], requires_new []
FAIL zentara_test_sprocket: a sprocket needs a site: step 1 (apply): refused, but not before the stand-in was sent POST compute/beta/projects/proj/global/sprockets: 
pending zentara_test_sprocket: a sprocket without a site, known: step 1 (apply): refused, but not before the stand-in was sent POST compute/beta/projects/proj/global/sprockets: 
FAIL zentara_test_sprocket: a sprocket of few teeth: step 1 (apply): refused by the apply, not by its plan (changes [id, name, project, self_link, site, teeth], requires_new [name, project]): a sprocket has at least 8 teeth, not 4
FAIL zentara_test_sprocket: the color is sent as color: step 2 (sent): no request of step 1 matches ""color":"red"" (it sent 
FAIL zentara_test_sprocket: no member of another spelling: step 2 (not_sent): "colour" matches a request of step 1: POST compute/beta/projects/proj/global/sprockets?alt=json {"colour":"red","name":"s1","site":"north"}
FAIL data.zentara_test_sprocket: a sprocket's color read: step 1 (read): the read: color is absent, not "red"
FAIL zentara_test_switch: audited off: step 1 (apply): the configuration does not settle: a plan after the apply finds changes [audited], requires_new []
FAIL zentara_test_drifter: a refresh keeps the description: step 3 (state): the state: description is "changed by the service", not "first"
FAIL zentara_test_drifter: nothing to do after a refresh: step 3 (apply): expected "nothing", changes [description], requires_new []
FAIL zentara_test_regional_gadget: the region as a link: step 2 (apply): expected "updates" (keys [description]), the plan replaces the object: 
FAIL zentara_test_regional_gadget: a new name alone replaces it, the region as a link: step 2 (plan): expected "replaces" (only keys [name]), region requires the replacement too, which is none of [name]
FAIL zentara_test_gadget: imported by its id: step 2 (import): expected "nothing" after the import of folders/123/gadgets/g1, 
FAIL zentara_test_gizmo: the origin as a path: step 2 (plan): expected "nothing", changes [origin], requires_new []
FAIL zentara_test_sprocket: a sprocket without a site, at apply: step 1 (apply): refused, but not before the stand-in was sent POST compute/beta/projects/proj/global/sprockets: 
FAIL zentara_test_widget: a port of 0, at apply: step 1 (apply): refused by the plan, not by the apply after it: expected port to be in the range
FAIL zentara_test_sprocket: an unlocked sprocket's destroy refused: step 2 (destroy): expected "refused" (error "is locked"), the destroy succeeded
FAIL data.zentara_test_sprocket: a sprocket the service holds is not gone: step 1 (read): expected "gone", the read found an object (id "projects/proj/global/sprockets/s1")
FAIL zentara_test_sprocket: a sprocket the service refuses is kept: step 1 (apply): the apply failed as expected, but left no object in the state
FAIL zentara_test_sprocket: a sprocket of few teeth, after a write: step 1 (apply): the apply failed with nothing but reads sent (that is "refused_at_apply"): a sprocket has at least 8 teeth, not 4
FAIL zentara_test_sprocket: a sprocket the service makes, said to fail: step 1 (apply): expected "fails" (error "A sprocket needs a site"), the apply succeeded
FAIL zentara_test_sprocket: a sprocket refused in other words: step 1 (apply): expected "fails" (error "unknown site"), the error is:
FAIL zentara_logging_billing_account_bucket_config: a bucket the service refuses leaves nothing: step 1 (apply): the apply failed as expected, but left an object in the state
FAIL zentara_logging_metric: a metric's name of a percent sign taken for an escaped slash: step 2 (sent): no request of step 1 matches "^GET v2/projects/proj/metrics/a%2Fb\?"
FAIL zentara_logging_metric: a metric's name never escaped: step 2 (not_sent): "metrics/a%2Fb" matches a request of step 1: GET v2/projects/proj/metrics/a%2Fb?alt=json
FAIL zentara_test_sprocket: a sprocket without a site, known at another step: marked pending at step 2, fails at step 1 (apply): refused, but not before the stand-in was sent POST compute/beta/projects/proj/global/sprockets: 
FAIL zentara_test_gizmo: a description alone changes, the origin as a path: step 2 (plan): expected "updates" (only keys [description]), the plan changes origin too, which is none of [description]: changes [description, origin]
FAIL bridge.TestSprocket: a sprocket document of few teeth, after a write: step 1 (bridge_apply): the apply failed with nothing but reads sent (that is "refused"): error applying desired state: a sprocket has at least 8 teeth, not 4
FAIL bridge.TestSprocket: a sprocket document the service makes, said to fail: step 1 (bridge_apply): expected "fails" (error "A sprocket needs a site"), the document was applied
FAIL bridge.TestSprocket: an unlocked sprocket document's delete refused: step 2 (bridge_delete): expected "refused" (error "is locked"), the document was deleted
FAIL zentara_test_ribbon: a ribbon's title is the project's own, over pages: step 1 (apply): expected "refused" (error "is titled "taken" already"), the plan was accepted
FAIL zentara_test_ribbon: a ribbon whose operation fails: step 1 (apply): expected "fails" (error "Quota 'RIBBONS' exceeded"), the apply succeeded
FAIL zentara_test_ribbon: a ribbon whose operation never ends: step 1 (apply): expected "fails" (error "timeout while waiting for state to become 'DONE'"), the apply succeeded
FAIL zentara_test_ribbon: a ribbon that may not be read is not imported: step 1 (import): expected the import of proj/r1 to be refused, it was taken (and found no object)
FAIL zentara_test_key: a key's secret is shown nowhere: step 2 (secrets): the state of step 1 (apply) holds the case's secret 1 in secret_key, which is not marked sensitive: "<the secret>"
FAIL zentara_test_lockbox: a refused pin is not shown: step 2 (secrets): the error of step 1 (plan) holds the value of pin: "pin "<the secret>" is no number"
FAIL zentara_test_lockbox: a lockbox's passphrase stays out of the log: step 2 (secrets): the log of step 1 (apply) holds the value of passphrase: ":
FAIL zentara_test_lockbox: a lockbox's code stays out of the output: step 2 (secrets): the standard output of step 1 (apply) holds the value of code: "sealed with code <the secret>"
FAIL bridge.TestVault: a vault's combination changed as kubectl applies it: step 2 (bridge_changes): the change of combination: the change was applied (nothing sent), not refused
EOF
expect 'user cases: 24 passed, 40 failed, 1 pending' "$out" "the totals"
[[ $(grep -cE '^(pass|FAIL|pending)' <<<"$out") == 65 ]] || fail "not one line per case: $out"
# The failures' logs follow, for CI.
expect '---- zentara_test_' "$(cat "$work/runner.err")" "the failures' logs"

# One case alone, by its name; a name the file lacks fails.
out=$(run --one "$planted" "a widget's life") || fail "the widget's case alone: $out"
expect 'user cases: 1 passed, 0 failed, 0 pending' "$out" "one case"
if out=$(run --one "$planted" "no such case"); then fail "a case of no name ran: $out"; fi
expect "has no case \"no such case\"" "$(cat "$work/runner.err")" "a case of no name"
out=$(run --filter 'zentara_test_widget: a stray' "$planted") && fail "the filtered cases passed: $out"
expect 'user cases: 1 passed, 1 failed, 0 pending' "$out" "the filtered cases"

# Files the runner refuses: a member or a step it does not know, a step of
# another kind of case, a case without the reader's reason. Each fails its
# file, whose other cases do not run; the other files' cases still do.
good='{"name": "ok", "type": "zentara_test_widget", "reader": "r", "steps": [{"apply": {"name": "w1", "replicas": 3}, "expect": "creates"}]}'
echo "{\"cases\": [${good/\"ok\"/\"other\"}]}" >"$work/good.json"
bad=()
while IFS='|' read -r case why; do
  echo "{\"cases\": [$good, $case]}" >"$work/bad-${#bad[@]}.json"
  bad+=("$work/bad-${#bad[@]}.json|$why")
done <<'EOF'
{"name": "x", "type": "zentara_test_widget", "reader": "r", "steps": [{"aply": {}}]}|has no step member
{"name": "x", "type": "zentara_test_widget", "reader": "r", "steps": [{"apply": {}, "expect": "creates", "kyes": ["a"]}]}|(apply) has an unknown member "kyes"
{"name": "x", "type": "zentara_test_widget", "reader": "r", "stesp": []}|has an unknown member "stesp"
{"name": "x", "type": "zentara_test_widget", "steps": [{"destroy": true}]}|has no "reader"
{"name": "x", "type": "zentara_test_widget", "reader": "r", "steps": [{"read": {}}]}|"read" is no step of a resource type's case
{"name": "x", "type": "zentara_test_widget", "reader": "r", "steps": [{"apply": {}, "expect": "settles"}]}|"expect" of apply is one of creates, nothing, updates, replaces, refused, refused_at_apply, fails, warns, not settles
{"name": "x", "type": "zentara_test_widget", "reader": "r", "steps": [{"apply": {}, "expect": "fails"}]}|"fails" needs the "error" the apply fails with
{"name": "x", "type": "zentara_test_widget", "reader": "r", "steps": [{"apply": {}, "expect": "refused", "error": "e", "leaves": "object"}]}|"leaves" goes with "fails"
{"name": "x", "type": "zentara_test_widget", "reader": "r", "steps": [{"apply": {}, "expect": "creates", "keys": ["name"]}]}|"keys" goes with "updates" or "replaces"
{"name": "x", "type": "zentara_test_widget", "reader": "r", "steps": [{"sent": ["("]}]}|is no pattern
{"name": "x", "type": "zentara_no_such_type", "reader": "r", "steps": [{"destroy": true}]}|unknown resource type zentara_no_such_type
{"name": "ok", "type": "zentara_test_widget", "reader": "r", "steps": [{"destroy": true}]}|another case of the file has that name
{"name": "x", "data": "zentara_client_config", "reader": "r", "steps": [{"read": {}}]}|no stand-in serves data.zentara_client_config
{"name": "x", "type": "zentara_test_widget", "reader": "r", "steps": [{"outside": {"method": "PATCH", "path": "p", "body": {"f": "${stat:fingerprint}"}}}]}|holds a "${" of no value
{"name": "x", "type": "zentara_test_widget", "reader": "r", "pending": "no step", "steps": [{"destroy": true}]}|"pending" is {"step": N, "fault": TEXT}
{"name": "x", "type": "zentara_test_widget", "reader": "r", "pending": {"step": 2, "fault": "f"}, "steps": [{"destroy": true}]}|"pending" names step 2, which the case has not
{"name": "x", "type": "zentara_test_widget", "reader": "r", "steps": [{"apply": {}, "expect": "updates"}]}|"updates" lists its "keys"
{"name": "x", "type": "zentara_test_widget", "reader": "r", "steps": [{"plan": {}, "expect": "replaces", "keys": ["name"], "only": false}]}|"only" is true
{"name": "x", "type": "zentara_test_widget", "reader": "r", "note": "", "steps": [{"destroy": true}]}|"note" is not a text
{"name": "x", "type": "zentara_test_widget", "reader": "r", "standin": {"page_size": 0}, "steps": [{"destroy": true}]}|the page size is a number of 1 or more
{"name": "x", "type": "zentara_test_widget", "reader": "r", "standin": {"operations": [{"never": false}]}, "steps": [{"destroy": true}]}|an operation ends with an "error" or "never"
{"name": "x", "type": "zentara_test_widget", "reader": "r", "standin": {"answers": [{"path": "/compute/beta/x", "status": 503}]}, "steps": [{"destroy": true}]}|an answer has a "path" below the stand-in's root
{"name": "x", "type": "zentara_test_widget", "reader": "r", "secrets": ["short"], "steps": [{"secrets": true}]}|each of 6 characters or more
{"name": "x", "type": "zentara_test_widget", "reader": "r", "secrets": ["long-enough"], "steps": [{"destroy": true}]}|which the case has not
{"name": "x", "bridge": true, "reader": "r", "steps": [{"bridge_apply": {"apiVersion": "v", "kind": "TestSprocket", "metadata": {"name": "s"}}, "expect": "fails"}]}|"fails" needs the "error" the apply fails with
EOF
if out=$(run "${bad[@]%%|*}" "$work/good.json"); then fail "files of unknown members passed: $out"; fi
for b in "${bad[@]}"; do
  line=$(grep -F "FAIL ${b%%|*}: case 2" <<<"$out") || fail "no failure of ${b%%|*}: $out"
  expect "${b#*|}" "$line" "why ${b%%|*} is refused"
done
grep -q '^pass zentara_test_widget: ok$' <<<"$out" && fail "a case of a refused file ran: $out"
expect 'pass zentara_test_widget: other' "$out" "the other file's cases"
expect 'user cases: 1 passed, 25 failed, 0 pending' "$out" "the refused files' totals"

echo "ok"

#!/usr/bin/env bash
# The provider driver on a test type end to end against the standalone fake
# cloud: create, a plan with nothing to do, update, import, destroy; the
# convergence pass's configurations, the sweep's generated steps, and its
# import forms step on a type whose import keeps a short form; and the
# sweep's checks against the planted faults of the driver's other test
# types, each of which a check must report.
#
#   provider_driver_test.sh DRIVER FAKE_CLOUD_SERVER [PART...]
#
# The parts share nothing but the functions below, so CTest runs each as a
# test of its own, side by side (the planted faults' sweeps take a few
# seconds each); with no PART named, all run, one after another.
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj

# The planted faults' sweeps run the driver on its fork server, as the
# sweep does (the driver part checks the server itself).
client=$(cd "$(dirname "$driver")" && pwd)/provider_driver_client
"$driver" serve "$work/sweep-driver.sock" 2>"$work/sweep-serve.err" &
sweep_server_pid=$!
trap 'kill "$sweep_server_pid" 2>/dev/null || true; wait "$sweep_server_pid" 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 1 100); do [[ -S "$work/sweep-driver.sock" ]] && break; sleep 0.05; done
[[ -S "$work/sweep-driver.sock" ]] || fail "the fork server did not start: $(cat "$work/sweep-serve.err")"
sweep_one() {  # sweep_one NAME CASES WORK [DRIVER]: the sweep's result line of one case
  env -u ZENTARA_COMPUTE_CUSTOM_ENDPOINT SWEEP_DRIVER="${4:-$client}" SWEEP_FAKE="$fake" SWEEP_WORK="$3" \
    TORVANE_DRIVER_SOCKET="$work/sweep-driver.sock" "$(dirname "$0")/provider_sweep_test.sh" --one resource "$1" "$2"
}
steps='create=ok plan=ok update=ok import=ok forms=ok vary=ok secret=- destroy=ok empty=ok converge=FAIL'

# The driver on the widget: its commands, the convergence pass's configurations,
# the sweep of its computed 0.
part_driver() {
"$driver" lint >"$work/lint.json" || fail "the descriptors do not pass the lint: $(cat "$work/lint.json")"
# The planted zero block (see the planted faults below) is linted when
# named, and the lint must name its problem and no other.
if "$driver" lint zentara_test_zero_block zentara_test_switch >"$work/lint.json"; then
  fail "the lint passed the planted zero block: $(cat "$work/lint.json")"
fi
lint_problems=$(sed -n '/"problems"/,$p' "$work/lint.json" | grep '^    "' || true)
planted_lint='zentara_test_zero_block: block \"listener\" of zero members sends'
planted_lint+=' {\"listener\":{\"portSpecification\":\"USE_DEFAULT_PORT\"}}, which no plan sends for it once'
planted_lint+=' the object exists: mark it a setting by its presence'
[[ "$lint_problems" == "    \"$planted_lint\"" ]] ||
  fail "the lint names other problems than the planted zero block's: $(cat "$work/lint.json")"
"$driver" list >"$work/list.json"
expect '"name": "zentara_test_widget"' "$(cat "$work/list.json")" "list"
expect '"name": "zentara_project_service"' "$(cat "$work/list.json")" "list"

"$driver" routes zentara_test_widget compute/v1/ >"$work/routes.json"
start_fake --routes "$work/routes.json" --ca-file "$work/ca.pem" --polls 1

export SSL_CERT_FILE="$work/ca.pem"
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/v1/"
state="$work/state.json"

cat >"$work/w1.json" <<'EOF'
{"name": "w1", "description": "first", "network": "net-a", "secret": "do-not-log"}
EOF
out=$("$driver" apply zentara_test_widget "$work/w1.json" --state "$state") || fail "create: $out"
expect '"id":"projects/proj/global/widgets/w1"' "$out" "create"
expect '"sensitive":["secret"]' "$out" "the plan of the create"
# The service answers the reference as a full link.
expect '"network":"https://www.zentaraapis.com/compute/v1/projects/proj/global/networks/net-a"' "$out" "create"
expect '"route":"widgets.create"' "$(cat "$work/fake.out")" "the fake's request log"
expect '"route":"operations.get"' "$(cat "$work/fake.out")" "the fake's request log"

out=$("$driver" plan zentara_test_widget "$work/w1.json" --state "$state") || fail "plan: $out"
expect '"empty":true' "$out" "a second plan"

# The same commands on the driver's fork server, through its client: the
# same output and status; the client's environment, directory and streams
# are the run's.
"$driver" serve "$work/driver.sock" 2>"$work/serve.err" &
serve_pid=$!
for _ in $(seq 1 100); do [[ -S "$work/driver.sock" ]] && break; sleep 0.05; done
[[ -S "$work/driver.sock" ]] || fail "the fork server did not start: $(cat "$work/serve.err")"
served() { (cd "$work" && TORVANE_DRIVER_SOCKET="$work/driver.sock" "$client" "$@"); }
[[ "$(served plan zentara_test_widget w1.json --state state.json)" == "$out" ]] ||
  fail "the served plan differs: $(served plan zentara_test_widget w1.json --state state.json 2>&1)"
rc=0; served_err=$(served plan 2>&1 >/dev/null) || rc=$?
[[ $rc == 2 ]] || fail "a served command without its type ended $rc, not 2"
expect 'a resource type is needed' "$served_err" "a served command's standard error"
rc=0; served_err=$(cd "$work" && env -u ZENTARA_OAUTH_ACCESS_TOKEN TORVANE_DRIVER_SOCKET="$work/driver.sock" \
  "$client" plan zentara_test_widget w1.json 2>&1) || rc=$?
[[ $rc != 0 ]] || fail "a served command ran with the token its client's environment does not hold"
expect 'could not find default credentials' "$served_err" "a served command's environment"
expect '"empty":true' "$(echo '{"name": "w1", "description": "first", "network": "net-a", "secret": "do-not-log"}' |
  served plan zentara_test_widget /dev/stdin --state state.json)" "a served command's standard input"
kill "$serve_pid"
wait "$serve_pid" 2>/dev/null || true

cat >"$work/w1b.json" <<'EOF'
{"name": "w1", "description": "second", "network": "net-a", "secret": "do-not-log", "size": 3}
EOF
out=$("$driver" apply zentara_test_widget "$work/w1b.json" --state "$state") || fail "update: $out"
expect '"changes":["description","size"]' "$out" "update"
expect '"description":"second"' "$out" "update"
expect '"route":"widgets.patch"' "$(cat "$work/fake.out")" "the fake's request log"

out=$("$driver" refresh zentara_test_widget --state "$state") || fail "refresh: $out"
expect '"size":"3"' "$out" "refresh"

out=$("$driver" import zentara_test_widget proj/w1 --state "$work/imported.json") || fail "import: $out"
expect '"id":"projects/proj/global/widgets/w1"' "$out" "import"
expect '"description":"second"' "$out" "import"
# The plan after the import, as of a service that never answers the secret
# (the import's state without it): the secret is taken as configured, with
# nothing to do and a warning that says so.
sed -i '/"secret": "do-not-log",/d' "$work/imported.json"
grep -q do-not-log "$work/imported.json" && fail "the imported state still holds the secret: $(cat "$work/imported.json")"
out=$("$driver" plan zentara_test_widget "$work/w1b.json" --state "$work/imported.json") || fail "plan after import: $out"
expect '"empty":true' "$out" "the plan after the import"
expect '"warnings":["\"secret\": value taken as configured: the service never returns it, and the imported state holds none"]' \
  "$out" "the plan's warning after the import"

out=$("$driver" destroy zentara_test_widget --state "$state") || fail "destroy: $out"
expect '"state":null' "$out" "destroy"
out=$("$driver" refresh zentara_test_widget --state "$work/imported.json") || fail "refresh after destroy: $out"
expect '"state":null' "$out" "refresh after destroy"

# The convergence pass's configurations: the size at 0, the network in each
# of its forms, the port (which refuses 0) and a key the case keeps left as
# they were, and said so.
echo '{"description": "the case sets it"}' >"$work/keep.json"
out=$("$driver" converge zentara_test_widget "$work/w1.json" "$work/converge" "$work/keep.json") || fail "converge: $out"
expect '"1-bare.json"' "$out" "converge"
expect '"3-link.json"' "$out" "converge"
expect 'left at the case value: port (0 is refused: expected port to be in the range (1 - 65535), got 0)' "$out" "converge"
expect 'left at the case value: description (the case keeps it: the case sets it)' "$out" "converge"
expect '"size": 0' "$(cat "$work/converge/1-bare.json")" "the bare form's configuration"
expect '"network": "net-a"' "$(cat "$work/converge/1-bare.json")" "the bare form's configuration"
expect '"network": "projects/proj/global/networks/net-a"' "$(cat "$work/converge/2-relative.json")" "the relative form's"
expect '"network": "https://www.zentaraapis.com/compute/v1/projects/proj/global/networks/net-a"' \
  "$(cat "$work/converge/3-link.json")" "the link form's configuration"
grep -q '"port"' "$work/converge/1-bare.json" && fail "the refused port went into the configuration"
expect '"converge": ""' "$(cat "$work/converge/1-bare.json")" "the labels' empty entry"
expect '"retries": 0' "$(cat "$work/converge/1-bare.json")" "the block of zero values"
expect '"enabled": false' "$(cat "$work/converge/1-bare.json")" "the block of zero values"
expect '"replicas": 0' "$(cat "$work/converge/1-bare.json")" "a computed integer's 0"
# The sweep runs the widget's case against its service, which fills in 3
# replicas where a write names none: the configured 0 never settles, and the
# pass says so for each configuration.
echo '{"resources": {"zentara_test_widget": {"config": {"name": "w2", "network": "net-a"},
  "change": {"description": "changed"}}}}' >"$work/widget-cases.json"
out=$(env -u ZENTARA_COMPUTE_CUSTOM_ENDPOINT SWEEP_DRIVER="$driver" SWEEP_FAKE="$fake" SWEEP_WORK="$work/sweep" \
  "$(dirname "$0")/provider_sweep_test.sh" --one resource zentara_test_widget "$work/widget-cases.json")
expect 'fail resource zentara_test_widget create=ok plan=ok update=ok import=ok forms=ok vary=ok secret=ok destroy=ok empty=ok converge=FAIL unsettled=1-bare:plan:replicas;2-relative:plan:replicas;3-link:plan:replicas' \
  "$out" "the sweep of a computed 0 the service replaces"
# With the replicas left at the case's value, the widget settles.
sed -i 's/"change"/"converge_keep": {"replicas": "the service takes 0 as 3"}, "change"/' "$work/widget-cases.json"
out=$(env -u ZENTARA_COMPUTE_CUSTOM_ENDPOINT SWEEP_DRIVER="$driver" SWEEP_FAKE="$fake" SWEEP_WORK="$work/sweep-kept" \
  "$(dirname "$0")/provider_sweep_test.sh" --one resource zentara_test_widget "$work/widget-cases.json")
expect 'pass resource zentara_test_widget' "$out" "the sweep with the replicas kept"

}

# ---- The planted faults (the parts from here to the moves): each check of
# the sweep that only a faulty type makes report, run through the sweep's own
# steps on a test type that has the fault (provider_driver.cc); a check that
# stops checking fails here ----
part_convergence() {
cat >"$work/planted-cases.json" <<'EOF'
{"resources": {
  "zentara_test_switch": {"config": {"name": "s1", "description": "first"}, "change": {"description": "changed"}},
  "zentara_test_regional_gadget": {"config": {"name": "g1", "region": "us-central1"},
                                   "change": {"description": "changed"}},
  "zentara_test_drifter": {"config": {"name": "d1", "description": "first"}, "change": {"description": "changed"}},
  "zentara_test_locker": {"config": {"name": "l1", "description": "first", "slots": [{"number": 1}],
                                     "shelf": [{"authors": ["a"], "titles": ["t"]}]},
                          "change": {"description": "changed"}},
  "zentara_test_safe": {"config": {"name": "s1", "description": "first", "combination": "1234"},
                        "change": {"description": "changed"}}}}
EOF
while read -r name unsettled what; do
  out=$(sweep_one "$name" "$work/planted-cases.json" "$work/planted")
  expect "fail resource $name $steps unsettled=$unsettled" "$out" "$what"
done <<'EOF'
zentara_test_switch 1-zero:plan:audited the convergence pass on a configured false its service turns on
zentara_test_regional_gadget 1-zero:replaces:region the convergence pass on a region written as a link and compared as text
EOF
# The drifter's read-back change shows in the import forms step too: each
# form's plan finds the description the service changed.
out=$(sweep_one zentara_test_drifter "$work/planted-cases.json" "$work/planted")
drifted='reimported=projects/proj/global/drifters/d1:plan:description;proj/d1:plan:description;d1:plan:description'
expect "fail resource zentara_test_drifter ${steps/forms=ok/forms=FAIL $drifted} unsettled=1-zero:writes:drifters.patch" \
  "$out" "the convergence pass on a refresh and an apply that write"
# The locker: a "" its service closes, an item of zeros the read drops (the
# zero configuration), and a list emptied inside a block that the merging
# PATCH keeps (the change step).
out=$(sweep_one zentara_test_locker "$work/planted-cases.json" "$work/planted")
expect "fail resource zentara_test_locker $steps unsettled=1-zero:plan:lock,slots.#,slots.0.number,slots.1.number;2-emptied:plan:shelf.0.titles.#,shelf.0.titles.0" \
  "$out" "the convergence pass on a \"\", an item of zeros and a list emptied inside a block"
# The safe: a field the read never returns without its mark, which an
# import cannot fill: the pass's import (and each import form) replaces it.
out=$(sweep_one zentara_test_safe "$work/planted-cases.json" "$work/planted")
unread='reimported=projects/proj/global/safes/s1:replaces:combination;proj/s1:replaces:combination;s1:replaces:combination'
expect "fail resource zentara_test_safe ${steps/forms=ok/forms=FAIL $unread} unsettled=1-zero:import:replaces:combination" \
  "$out" "the convergence pass's import of a field the read never returns, unmarked"
}

part_lists() {
# The lists' and sets' step on its planted faults: the roster's service
# keeps its members sorted, which the type compares in the order written
# (the reversed list never settles); the cupboard's block suppressor keeps
# a shelf that leaves the set, and its rule of one shelf refuses the two
# (the changed set item's apply fails); the alarm's read leaves a snooze of
# switches all off unset, where none was answered (the block of zeros never
# settles). Every other step passes.
cat >"$work/planted-lists.json" <<'EOF'
{"resources": {
  "zentara_test_roster": {"config": {"name": "r1", "members": ["ann"]}, "change": {"description": "changed"}},
  "zentara_test_cupboard": {"config": {"name": "c1", "unit": [{"door": "oak", "shelf": [{"width": 1}]}]},
                            "change": {"description": "changed"}},
  "zentara_test_alarm": {"config": {"name": "a1"}, "change": {"description": "changed"}}}}
EOF
while read -r name lists what; do
  out=$(sweep_one "$name" "$work/planted-lists.json" "$work/planted-lists")
  expect "fail resource $name ${steps/converge=FAIL/converge=ok}" "$out" "$what"
  expect " orders=FAIL lists=$lists" "$out" "$what"
done <<'EOF'
zentara_test_roster reversed:unsettled:members.0,members.1 the reversed list of a service that keeps an order of its own
zentara_test_cupboard sets:apply a changed set item whose keys stay when it leaves the set
zentara_test_alarm zeros:plan:snooze.#,snooze.0.enabled,snooze.0.minutes a block of zeros read as no block
EOF
# A force-new change applied in place: the engine plans every change of a
# field by the rule the vary step reads from the schema, so no table of
# fields makes the fault; a driver whose plan reports no replacement
# stands in for one that has it.
cat >"$work/in-place-driver" <<EOF
#!/usr/bin/env bash
out=\$("$driver" "\$@")
rc=\$?
[[ "\$1" == apply ]] && out=\$(sed 's/"requires_new":\[[^]]*\]/"requires_new":[]/' <<<"\$out")
printf '%s\n' "\$out"
exit \$rc
EOF
chmod +x "$work/in-place-driver"
echo '{"resources": {"zentara_test_widget": {"config": {"name": "w2", "network": "net-a"},
  "converge_keep": {"replicas": "the service takes 0 as 3"}, "change": {"description": "changed"}}}}' \
  >"$work/widget-cases.json"
out=$(sweep_one zentara_test_widget "$work/widget-cases.json" "$work/in-place" "$work/in-place-driver")
expect 'fail resource zentara_test_widget create=ok plan=ok update=ok import=ok forms=ok vary=FAIL secret=ok destroy=ok empty=ok converge=ok' \
  "$out" "the vary step on a force-new change applied in place"
expect 'a change of name, which forces a new object, did not replace it' \
  "$(cat "$work/in-place/resource.zentara_test_widget/log")" "the vary step's log"
}

part_records() {
# The group's records of what the stand-ins answer of their own and of the
# pass's configurations: a stand-in that stops answering a default hides a
# type that stops sending it (the switch, whose false then settles), and a
# form the probe stops making is a configuration the pass no longer tries;
# each fails the name against the record. Drivers that weaken the stand-in
# (its routes without their defaults) and the probe (no link form) stand in
# for those faults.
mkdir -p "$work/recorded/group" "$work/record"
recorded_cases=$work/recorded/group/sweep_cases.json
echo '{"resources": {"zentara_test_switch": {"config": {"name": "s1", "description": "first"}, "change": {"description": "changed"}},
  "zentara_test_widget": {"config": {"name": "w2", "network": "net-a"}, "change": {"description": "changed"},
                          "converge_keep": {"replicas": "the service takes 0 as 3"}}}}' >"$recorded_cases"
for name in zentara_test_switch zentara_test_widget; do
  SWEEP_RECORD="$work/record" sweep_one "$name" "$recorded_cases" "$work/recording" >/dev/null
done
for what in answers configs; do
  { echo "# the record"; sort "$work/record/group.$what"; } >"$work/recorded/group/sweep_$what.txt"
done
expect $'resource zentara_test_switch\taudited=true at' "$(cat "$work/recorded/group/sweep_answers.txt")" "the answers' record"
expect $'resource zentara_test_widget\t3-link description,labels.converge,mode,network,' "$(cat "$work/recorded/group/sweep_configs.txt")" \
  "the configurations' record"
out=$(sweep_one zentara_test_switch "$recorded_cases" "$work/recorded-run")
expect "fail resource zentara_test_switch $steps unsettled=1-zero:plan:audited" "$out" "the switch against its record"
out=$(sweep_one zentara_test_widget "$recorded_cases" "$work/recorded-run")
expect 'pass resource zentara_test_widget' "$out" "the widget against its record"
cat >"$work/no-defaults-driver" <<EOF
#!/usr/bin/env bash
if [[ "\$1" == routes ]]; then
  "$driver" "\$@" | sed '/"defaults": {\$/,/^ *}/c\      "defaults": {},'
  exit "\${PIPESTATUS[0]}"
fi
exec "$driver" "\$@"
EOF
cat >"$work/no-link-driver" <<EOF
#!/usr/bin/env bash
"$driver" "\$@"
rc=\$?
if [[ "\$1" == converge ]]; then
  rm -f "\$4"/*-link.json
  sed -i '/^[0-9]*-link /d' "\$4/made.txt"
fi
exit \$rc
EOF
chmod +x "$work/no-defaults-driver" "$work/no-link-driver"
out=$(sweep_one zentara_test_switch "$recorded_cases" "$work/no-defaults" "$work/no-defaults-driver")
expect "fail resource zentara_test_switch answers=FAIL ${steps/converge=FAIL/converge=ok}" "$out" \
  "a stand-in without its default, against the record"
expect "sweep_answers.txt holds other lines for resource zentara_test_switch: missing audited=true at" \
  "$(cat "$work/no-defaults/resource.zentara_test_switch/log")" "the answers' log"
out=$(sweep_one zentara_test_widget "$recorded_cases" "$work/no-link" "$work/no-link-driver")
expect 'made=FAIL' "$out" "a pass without the link form, against the record"
expect "sweep_configs.txt holds other lines for resource zentara_test_widget: missing 3-link description,labels.converge,mode,network," \
  "$(cat "$work/no-link/resource.zentara_test_widget/log")" "the configurations' log"
}

part_paths() {
# A value the hinge's URLs place in their path as written, after a look-up
# that no plan sends (so no plan can refuse it), compared to a link one way
# only: the paths step reports each form, accepted at plan and refused by the
# create, and planning a replacement of the hinge its frame's name made.
cat >"$work/planted-paths.json" <<'EOF'
{"resources": {
  "zentara_test_hinge": {"config": {"name": "h1", "frame": "f1"}, "change": {"description": "changed"},
                         "seed": {"projects/proj": {"name": "proj"}, "projects/proj/global/frames/f1": {"name": "f1"}}},
  "zentara_test_key": {"config": {"name": "k1"}, "change": {"description": "changed"}}}}
EOF
out=$(sweep_one zentara_test_hinge "$work/planted-paths.json" "$work/planted-paths")
hinge='paths=FAIL pathforms=1-relative-frame:create+replaces:frame;2-link-frame:create+replaces:frame'
hinge+=';3-beta-frame:create+replaces:frame'
expect "fail resource zentara_test_hinge ${steps/converge=FAIL/converge=ok configs=1/1} $hinge" "$out" \
  "the paths step on a value placed in a URL path after a look-up"
# A reel whose create looks its film up, in a type that runs none of its
# create's steps at plan: a film written "" or naming nothing is refused
# only after the replacement deleted the old reel, which the refusals step
# reports for each value. So is a film naming nothing of a spool made in a
# film its plan does not read.
cat >"$work/planted-refusals.json" <<'EOF'
{"resources": {
  "zentara_test_reel": {"config": {"name": "r1", "film": "f1"}, "change": {"description": "changed"},
                        "seed": {"projects/proj/global/films/f1": {"name": "f1"}}},
  "zentara_test_spool": {"config": {"name": "s1", "film": "f1"}, "change": {"description": "changed"},
                         "seed": {"projects/proj/global/films/f1": {"name": "f1"}}}}}
EOF
out=$(sweep_one zentara_test_reel "$work/planted-refusals.json" "$work/planted-refusals")
expect "fail resource zentara_test_reel ${steps/converge=FAIL/converge=ok}" "$out" "the reel's steps"
expect "refusals=FAIL refused=1-empty-film:deleted;2-missing-film:deleted" "$out" \
  "the refusals step on a type that resolves its film at create only"
out=$(sweep_one zentara_test_spool "$work/planted-refusals.json" "$work/planted-refusals")
expect "refused=2-missing-film:deleted" "$out" "the refusals step on a type made in a parent its plan does not read"
# A secret the key's service makes, answered without the sensitive mark:
# the secret step's computed secrets find it in the plans of a create and of
# a replacement.
out=$(sweep_one zentara_test_key "$work/planted-paths.json" "$work/planted-paths")
expect "fail resource zentara_test_key ${steps/secret=- destroy=ok empty=ok converge=FAIL/secret=FAIL destroy=ok empty=ok converge=ok}" "$out" "the secret step on a secret the service makes"
for plan in create replacement; do
  expect "the plan of a $plan does not mark secret_key sensitive" \
    "$(cat "$work/planted-paths/resource.zentara_test_key/log")" "the secret step's log"
done
}

part_moves() {
# A target compared without its project: the planted topic member's topic
# compares by its name alone, so a move to another project's topic plans
# nothing, in every pair of its forms, and the grant stays where it was;
# the convergence pass's moves name each move. The topic member of the
# provider, the same case, moves its grant every time.
topic='{"config": {"topic": "t", "role": "roles/viewer", "member": "user:ann@example.com"},
  "change": {"member": "user:bob@example.com"}, "replaces": true,
  "import_id": "projects/proj/topics/t roles/viewer user:bob@example.com",
  "seed": {"v1/projects/proj/topics/t": {"name": "projects/proj/topics/t"}}}'
echo "{\"resources\": {\"zentara_test_topic_iam_member\": $topic, \"zentara_pubsub_topic_iam_member\": $topic}}" \
  >"$work/topic-cases.json"
planted_topic=$(sweep_one zentara_test_topic_iam_member "$work/topic-cases.json" "$work/topic")
out=$planted_topic
moves='projects/proj/topics/t>projects/proj2/topics/t:noplan;projects/proj/topics/t>proj2/t:noplan;'
moves+='projects/proj2/topics/t>t:noplan;proj/t>projects/proj2/topics/t:noplan;proj/t>proj2/t:noplan;'
moves+='proj2/t>t:noplan;t>projects/proj2/topics/t:noplan;t>proj2/t:noplan'
expect "fail resource zentara_test_topic_iam_member create=ok plan=ok update=ok import=ok forms=ok vary=ok secret=- destroy=ok empty=ok converge=FAIL unmoved=$moves configs=3/3 moves=0/8" \
  "$out" "the moves of a target compared without its project"
provider_topic=$(sweep_one zentara_pubsub_topic_iam_member "$work/topic-cases.json" "$work/topic")
out=$provider_topic
expect 'pass resource zentara_pubsub_topic_iam_member create=ok plan=ok update=ok import=ok forms=ok vary=ok secret=- destroy=ok empty=ok converge=ok configs=3/3 moves=8/8' \
  "$out" "the moves of the provider's topic member"
# The live forms, on the object the steps before left (the same runs): the
# planted topic member, its topic moved to another project's in each form, plans nothing
# (the provider's member, above, plans the replacement and passes); the
# coupler made by its network's name plans a replacement for the network's
# path and links, whose configurations each settle by themselves; the
# beacon, whose region the create takes from the provider and the state
# never holds, plans a replacement once that region is written in.
out=$planted_topic
expect 'moves=0/8 paths=ok liveforms=FAIL misread=moved:topic:link:project:nothing;moved:topic:relative:project:nothing;moved:topic:short-2:project:nothing' \
  "$out" "the live forms of a topic compared without its project"
expect 'moves=8/8 paths=ok liveforms=ok' \
  "$provider_topic" "the live forms of the provider's member"
# A name cut from a web backend service's full name is its service only as
# the type's own forms read it: "compute/backend", which its patterns read
# as the service of a project "compute", is a move, which the planted
# member compared by the name alone plans nothing for; "proj/compute/backend",
# the form its row declares, is still tried as a form where its requests
# name another service (the fake holds one named "compute" too, so the plan,
# which reads the policy of the service it names, finds it): the planted
# member made without that form plans a replacement. The provider's member
# passes.
service='{"config": {"web_backend_service": "backend", "role": "roles/viewer", "member": "user:ann@example.com"},
  "change": {"member": "user:bob@example.com"}, "replaces": true,
  "import_id": "projects/proj/ozra_web/compute/services/backend roles/viewer user:bob@example.com",
  "seed": {"v1/projects/proj/ozra_web/compute/services/backend": {"name": "projects/proj/ozra_web/compute/services/backend"},
           "v1/projects/proj/ozra_web/compute/services/compute": {"name": "projects/proj/ozra_web/compute/services/compute"}}}'
echo "{\"resources\": {\"zentara_test_backend_iam_member\": $service, \"zentara_test_gateway_iam_member\": $service,
  \"zentara_ozra_web_backend_service_iam_member\": $service}}" >"$work/service-cases.json"
out=$(sweep_one zentara_test_backend_iam_member "$work/service-cases.json" "$work/service")
expect 'liveforms=FAIL misread=moved:web_backend_service:short-2:project:nothing;' "$out" \
  "the live forms of a service whose patterns read a cut name as another project's"
out=$(sweep_one zentara_test_gateway_iam_member "$work/service-cases.json" "$work/service")
expect 'converge=ok configs=3/3 moves=8/8 paths=ok liveforms=FAIL misread=form:web_backend_service:short-3:replaces:web_backend_service lived=10/11' \
  "$out" "the live forms of a service made without its row's form"
out=$(sweep_one zentara_ozra_web_backend_service_iam_member "$work/service-cases.json" "$work/service")
expect 'pass resource zentara_ozra_web_backend_service_iam_member' "$out" "the provider's web backend service member"
expect 'liveforms=ok lived=11/11' "$out" "the live forms of the provider's web backend service member"
cat >"$work/planted-live.json" <<'EOF'
{"resources": {
  "zentara_test_coupler": {"config": {"name": "c1", "network": "net-a"}, "change": {"description": "changed"}},
  "zentara_test_beacon": {"config": {"name": "b1"}, "change": {"description": "changed"},
                          "settings": {"region": "us-central1"}}}}
EOF
settled='create=ok plan=ok update=ok import=ok forms=ok vary=ok secret=- destroy=ok empty=ok converge=ok'
out=$(sweep_one zentara_test_coupler "$work/planted-live.json" "$work/planted-live")
expect "fail resource zentara_test_coupler $settled configs=3/3 left=1 paths=- liveforms=FAIL misread=form:network:beta:replaces:network;form:network:link:replaces:network;form:network:relative:replaces:network" \
  "$out" "the live forms of a reference compared as text while the state holds its name"
out=$(sweep_one zentara_test_beacon "$work/planted-live.json" "$work/planted-live")
expect "fail resource zentara_test_beacon $settled configs=1/1 left=1 paths=- liveforms=FAIL misread=" "$out" \
  "the live forms of a region the create takes from the provider"
expect ';chosen:region:replaces:region' "$out" "the beacon's region, written in"
# A pending mark: the failing step is reported, not failed.
sed -i 's/"name": "b1"}, /"name": "b1"}, "pending_steps": {"liveforms": "the region is not stored"}, /' \
  "$work/planted-live.json"
expect "pass resource zentara_test_beacon $settled configs=1/1 left=1 paths=- liveforms=pending" \
  "$(sweep_one zentara_test_beacon "$work/planted-live.json" "$work/planted-live")" "the beacon marked pending"
# ---- end of the planted faults ----
}

part_sweep() {
# A map whose keys are a block's fields (the IoT registry's notification
# configuration) gets no entry of another key: the type never sends one.
echo '{"name": "reg", "state_notification_config": {"pubsub_topic_name": "t"}}' >"$work/registry.json"
echo '{}' >"$work/registry-keep.json"
out=$("$driver" converge zentara_cloudiot_registry "$work/registry.json" "$work/converge-registry" \
  "$work/registry-keep.json") || fail "converge of the registry: $out"
made=$(cat "$work/converge-registry/1-zero.json")
expect '"pubsub_topic_name": "t"' "$made" "the registry's configuration"
grep -qF '"converge"' <<<"$made" && fail "the registry's notification configuration got another key: $made"

# The convergence pass fails on faults planted for it: the gizmo's `origin`
# and `peers` (a set) are references compared as text, its `network` keeps
# the v1 link and compares a link as text, so a path or a link of either
# version of the first two, and a beta link of the third, never settle; the
# widget's reference compares by the reference rule and settles in every form
# (its replicas, the zero planted above, kept).
mkdir -p "$work/src/provider/test"
cat >"$work/src/provider/test/sweep_cases.json" <<'EOF'
{"resources": {
  "zentara_test_widget": {"config": {"name": "w1", "network": "net-a"}, "change": {"description": "two"},
                          "converge_keep": {"replicas": "the service takes 0 as 3"}},
  "zentara_test_gizmo": {"config": {"name": "g1", "origin": "net-a", "peers": ["net-b"], "network": "net-c"},
                         "change": {"description": "two"}}}}
EOF
if out=$("$(dirname "$0")/provider_sweep_test.sh" "$driver" "$fake" "$work/src" zentara_test_widget \
  zentara_test_gizmo 2>/dev/null); then
  fail "the sweep passes the gizmo's planted faults: $out"
fi
widget=$(grep '^zentara_test_widget ' <<<"$out") gizmo=$(grep '^zentara_test_gizmo ' <<<"$out")
expect 'converge=ok configs=4/4' "$widget" "the widget's convergence pass"
expect 'converge=FAIL unsettled=2-relative:plan:origin,peers.' "$gizmo" "the references compared as text"
expect ';3-link:plan:origin,peers.' "$gizmo" "the references compared as text"
expect ';4-beta:plan:network,origin,peers.' "$gizmo" "the link of the other API version"
expect 'configs=1/4' "$gizmo" "the gizmo's convergence pass"
expect 'convergence pass: 8 configurations tried, 5 settled' "$out" "the sweep's summary"

# The sweep's generated steps: each configured field changed alone (an
# enumeration's other value, another parent seeded under its new name), the
# fields the case leaves alone, a secret set to a marker, the case's own
# values checked.
cat >"$work/cases.json" <<'EOF'
{"resources": {"zentara_compute_router_nat": {
  "config": {"name": "nat", "router": "rt", "nat_ip_allocate_option": "AUTO_ONLY",
             "source_subnetwork_ip_ranges_to_nat": "ALL_SUBNETWORKS_ALL_IP_RANGES", "min_ports_per_vm": 64},
  "unvaried": {"min_ports_per_vm": "left alone"}},
  "zentara_sql_user": {"config": {"name": "u", "instance": "i"}, "vary": {"name": "u2"}}}}
EOF
echo '{"name": "nat", "router": "rt", "nat_ip_allocate_option": "AUTO_ONLY", "source_subnetwork_ip_ranges_to_nat": "ALL_SUBNETWORKS_ALL_IP_RANGES", "min_ports_per_vm": 64}' >"$work/nat.json"
echo '{"projects/proj/regions/us-central1/routers/rt": {"name": "rt"}}' >"$work/seed.json"
"$driver" variants "$work/cases.json" zentara_compute_router_nat "$work/nat.json" "$work/seed.json" "$work/v" ||
  fail "variants of the router nat"
listed=$(cat "$work/v/variants.txt")
expect 'skip change min_ports_per_vm left alone' "$listed" "the variants"
expect "change name name replace $work/v/change.1.json" "$listed" "the variants"
expect "change nat_ip_allocate_option nat_ip_allocate_option update $work/v/change.2.json" "$listed" "the variants"
expect "change router router replace $work/v/change.3.json" "$listed" "the variants"
expect '"nat_ip_allocate_option": "MANUAL_ONLY"' "$(cat "$work/v/change.2.json")" "an enumeration's other value"
expect '"name": "natb"' "$(cat "$work/v/change.2.json")" "a change on the one before"
expect '"projects/proj/regions/us-central1/routers/rtb": {' "$(cat "$work/seed.json")" "the other router, seeded"
sed 's/"unvaried": {"min_ports_per_vm": "left alone"}/"vary": {"nat_ip_allocate_option": "SOMETIMES"}/' \
  "$work/cases.json" >"$work/refused.json"
if out=$("$driver" variants "$work/refused.json" zentara_compute_router_nat "$work/nat.json" "$work/seed.json" \
  "$work/r" 2>&1); then
  fail "a case's refused value was taken"
fi
expect "the case's value for nat_ip_allocate_option is refused" "$out" "a refused value"
sed 's/"unvaried": {"min_ports_per_vm": "left alone"}/"pending_steps": {"vary": "a fault mended elsewhere"}/' \
  "$work/cases.json" >"$work/pending.json"
"$driver" variants "$work/pending.json" zentara_compute_router_nat "$work/nat.json" "$work/seed.json" "$work/p" ||
  fail "variants with a pending step"
expect 'pending vary a fault mended elsewhere' "$(cat "$work/p/variants.txt")" "a pending step"
sed -i 's/"pending_steps": {"vary"/"pending_steps": {"varry"/' "$work/pending.json"
if out=$("$driver" variants "$work/pending.json" zentara_compute_router_nat "$work/nat.json" "$work/seed.json" \
  "$work/p" 2>&1); then
  fail "a pending step of no name was taken"
fi
expect '"pending_steps" names varry' "$out" "a pending step of no name"
echo '{"name": "u", "instance": "i"}' >"$work/user.json"
"$driver" variants "$work/cases.json" zentara_sql_user "$work/user.json" "$work/seed.json" "$work/u" ||
  fail "variants of the sql user"
expect "secret password password SweepMarker1x9Qz U3dlZXBNYXJrZXIxeDlReg== $work/u/secret.1.json" \
  "$(cat "$work/u/variants.txt")" "the sql user's password"

# The sweep's import forms step: the object imported by every id form its
# importer accepts plans nothing. The widget's three forms settle; the
# gadget's import keeps the folder's short form ("123" where the
# configuration says "folders/123"), so every form plans a replacement, and
# the step says which; a case that names the forms its type refuses passes,
# and a mark on a form that settles fails.
mkdir -p "$work/src/provider/test"
gadget='"zentara_test_gadget": {"config": {"name": "g1", "parent": "folders/123", "description": "a"}, "change": {"description": "b"}'
widget='"zentara_test_widget": {"config": {"name": "w1", "description": "a", "network": "net-a"}, "change": {"description": "b"}, "converge_keep": {"replicas": "the service fills in replicas a write leaves out"}'
sweep() {  # sweep CASES: the sweep of both test types over CASES
  echo "{\"resources\": {$1}}" >"$work/src/provider/test/sweep_cases.json"
  "$(dirname "$0")/provider_sweep_test.sh" "$driver" "$fake" "$work/src" zentara_test_gadget zentara_test_widget 2>&1
}
if out=$(sweep "$gadget}, $widget}"); then fail "a gadget whose import keeps the short form swept: $out"; fi
expect 'forms=FAIL reimported=folders/123/gadgets/g1:replaces:parent;123/g1:replaces:parent' "$out" "the gadget's forms"
grep -E '^zentara_test_widget .* import=ok forms=ok ' <<<"$out" >/dev/null || fail "the widget's forms: $out"
refused='"refused_forms": {"folders/123/gadgets/g1": "kept short", "123/g1": "kept short"}'
out=$(sweep "$gadget, $refused}, $widget}") || fail "the gadget's refused forms still fail: $out"
expect 'swept 2 names' "$out" "the sweep with the refused forms"
if out=$(sweep "$gadget, $refused}, $widget, \"refused_forms\": {\"proj/w1\": \"no\"}}"); then
  fail "a refused form that settles passed: $out"
fi
grep -E '^zentara_test_widget .* forms=FAIL' <<<"$out" >/dev/null || fail "the widget's settled refused form: $out"
# A pending mark: the gadget's failing step is reported, the widget's
# passing one fails.
pending='"pending_steps": {"forms": "the folder is kept short"}'
if out=$(sweep "$gadget, $pending}, $widget, $pending}"); then fail "a passing step's pending mark passed: $out"; fi
grep -E '^zentara_test_gadget .* forms=pending' <<<"$out" >/dev/null || fail "the gadget's pending forms: $out"
grep -E '^zentara_test_widget .* forms=FAIL' <<<"$out" >/dev/null || fail "the widget's passing pending forms: $out"

# Hostile files end in clear errors, never in a crash.
{ printf '{"name": '; head -c 20000 /dev/zero | tr '\0' '['; head -c 20000 /dev/zero | tr '\0' ']'; printf '}'; } >"$work/deep.json"
if out=$("$driver" plan zentara_test_widget "$work/deep.json" 2>&1); then fail "a deep configuration planned: $out"; fi
expect 'nested more than 1000 levels deep' "$out" "a deep configuration"
echo '{"name": "w9", "size": 18446744073709551615}' >"$work/huge.json"
if out=$("$driver" plan zentara_test_widget "$work/huge.json" 2>&1); then fail "a huge number planned: $out"; fi
expect 'size: 18446744073709551615 is beyond the 64-bit integer range' "$out" "a huge number"
echo '{"id": "projects/proj/global/widgets/w1", "attributes": {"name": 7}}' >"$work/badstate.json"
if out=$("$driver" refresh zentara_test_widget --state "$work/badstate.json" 2>&1); then fail "a bad state refreshed: $out"; fi
expect 'attribute "name" is a number, not a text' "$out" "a bad state"

# A listed type without a builder (the first the list shows, while any is
# left) says so.
"$driver" list >"$work/list.json"
echo '{"name": "w1"}' >"$work/w1.json"
unbuilt=$(sed -n '/"resource_types"/,$p' "$work/list.json" | grep -A1 '"built": false' | grep -o 'zentara_[a-z0-9_]*' | head -n 1 || true)
if [ -n "$unbuilt" ]; then
  if out=$("$driver" plan "$unbuilt" "$work/w1.json" 2>&1); then fail "an unbuilt type planned: $out"; fi
  expect 'is not available in this build' "$out" "an unbuilt type"
fi

}

parts=("${@:3}")
((${#parts[@]})) || parts=(driver convergence lists records paths moves sweep)
for p in "${parts[@]}"; do
  declare -F "part_$p" >/dev/null || fail "no part $p"
  "part_$p"
done
echo "ok"

#!/usr/bin/env bash
# The user cases: configurations that a reader wrote from a type's
# description, each with the steps a user would take and the outcome the
# description promises, kept beside the group they test. Every case runs
# against a fresh fake cloud of its own (the stand-ins of its type and of the
# types it names in "serve", as the sweep serves them), one case per core,
# with the sweep's environment: project "proj", region "us-central1", zone
# "us-central1-a", the instant clock, every endpoint at the fake. One driver
# process runs a case's steps, each as a separate run of the driver would (a
# fresh provider, the state through the state file). Prints a line per case
# and the totals; fails on any case that fails, on a case marked pending that
# passes, and on a file that does not read.
#
#   user_cases_test.sh DRIVER FAKE_CLOUD_SERVER SOURCE_DIR [--filter RE] [FILE...]
#   user_cases_test.sh DRIVER FAKE_CLOUD_SERVER SOURCE_DIR --one FILE NAME
#
# Without FILE, the files are SOURCE_DIR/provider/*/user_cases.json and
# SOURCE_DIR/bridge/user_cases.json; --filter keeps the cases whose
# "TYPE: NAME" the extended regular expression RE matches; --one runs the
# case NAME of FILE alone. USER_CASES_KEEP=DIR keeps each case's files (its
# configurations, state, the fake's request log, the driver's log) in DIR.
#
# The format: one file per group, {"cases": [CASE...]}.
#
#   CASE members:
#     "name"      unique in the file; printed as "TYPE: NAME"
#     "type"      the resource type; or
#     "data"      the data source's name; or
#     "bridge"    true: resource documents through the resource bridge (a
#                 "type" with it names a type whose stand-in is served too;
#                 the documents' kinds name theirs)
#     "reader"    why this outcome is expected, in the reader's words from
#                 the description (required)
#     "settings"  provider settings over the defaults (project "proj",
#                 region "us-central1", zone "us-central1-a", a token, every
#                 endpoint at the stand-in)
#     "seed"      objects the stand-in holds from the start, by path below
#                 its root ({"compute/v1/projects/proj/global/networks/n": {...}})
#     "serve"     more types whose stand-ins the fake serves (a parent's type).
#                 The fake answers a path by the first route that matches it:
#                 the case's own type's routes come first, unless "serve"
#                 names that type too, which places them where it stands.
#                 A case whose type has no stand-in says "serve": [] when it
#                 needs none (a data source that asks no service): the fake
#                 then serves nothing (a read of any path answers 404)
#     "remains"   path patterns (RE2) that a destroy may leave in the stand-in
#     "standin"   how the stand-in answers beyond its routes:
#                 {"page_size": N, "operations": [END...], "answers": [ANSWER...]}.
#                 With "page_size" every list that names no page size
#                 answers N items a page, with "nextPageToken"; each END is
#                 how one of the next operations it starts ends, in order:
#                 {"error": E} (finished with the operation error E, as the
#                 service writes it: {"errors": [{"code", "message"}]} for
#                 compute, {"code", "message"} for others) or {"never": true}
#                 (never finished: the wait times out); each ANSWER
#                 {"method": M, "path": P, "status": N, "message": TEXT,
#                 "times": K} answers the next K (1) requests of M (any
#                 method when left out) to the path P (below its root,
#                 decoded, without the query) with the status N and TEXT in
#                 the service's error form
#     "cluster"   (bridge) the documents of the cluster the case's documents
#                 live in, which the bridge reads (references by name and
#                 namespace): without it the bridge has no cluster, as the
#                 program's has none
#     "pending"   a fault known and not yet mended: {"step": N, "fault": TEXT},
#                 the step that shows it and what goes wrong there. The case
#                 is reported, not failed, when it fails at step N; it fails
#                 when it fails at another step (a new fault the mark would
#                 hide) and once it passes (so the mark goes when the fault
#                 does)
#     "secrets"   the case's secrets beyond the values of its sensitive fields
#                 (texts of 6 characters or more: a password in a seed, a
#                 value the service makes), for its "secrets" step
#     "note"      where the outcome departs from the description, what the
#                 description says, what the code keeps and why
#     "steps"     the steps, in order, against one stand-in and one state
#
#   Steps (a step fails the case; the steps after it do not run):
#     {"apply": CONFIG, "expect": E, "keys": [...]}
#         the driver's apply (a plan, checked against E, then the apply of
#         it; with "refused" nothing may be applied), then a plan of CONFIG
#         that must find nothing to do (the configuration settles)
#     {"apply": CONFIG, "expect": "fails", "error": "...", "leaves": L}
#         an apply the service refuses after a write: the plan accepts
#         CONFIG, the apply sends a write (one that sends nothing but reads
#         fails the step: that is "refused_at_apply") and fails with an
#         error holding "error"; L, when given, is what the state holds
#         after: "object" (a create that set its id before the write the
#         service refused) or "nothing"
#     {"plan": CONFIG, "expect": E, "keys": [...]}     a plan, checked against E
#     {"import": ID, "then": CONFIG, "expect": E, "keys": [...]}
#         ID imported into a fresh state, which becomes the case's state; with
#         "then", a plan of CONFIG checked against E (an import that finds no
#         object leaves the state empty: the plan then "creates"); without
#         it, the import must find the object, and "expect": "refused" says
#         the import itself is refused
#     {"refresh": true, "expect": "present"|"gone"}
#         a refresh ("present" by default); "gone": the state is empty after
#     {"outside": {"method": M, "path": P, "body": BODY, "object": O}}
#         a request to the stand-in as another client would send it (the
#         object deleted or changed behind the provider's back): M is DELETE,
#         PATCH, PUT or POST, P a path below its root, BODY JSON (an object,
#         a list or null, sent as written: a member of null clears it); an
#         answer that is no 2xx fails the step. A text of P or BODY takes
#         values: "${state:KEY}" the state's flat attribute KEY (or "id"),
#         "${object:MEMBER}" the dotted MEMBER ("metadata.fingerprint",
#         "items.0.key") of the object the stand-in holds at O (a path below
#         its root; P without its query when O is left out), read just
#         before: the current fingerprint a write must carry. A text that is
#         one "${...}" whole takes the value as it is (a number stays one);
#         a value that is not there fails the step
#     {"destroy": true}
#         the state is empty after, and the stand-in holds nothing but the
#         seed, operations and what "remains" allows
#     {"destroy": true, "expect": "refused", "error": "..."}
#         a destroy the type refuses (a deletion protection): it fails with
#         an error holding "error", nothing but reads reach the stand-in,
#         and the state is as it was
#     {"read": CONFIG, "expect": "reads"|"gone"|"refused", "attributes": {...}, "error": "..."}
#         a data source's read; "attributes": flat keys and the values the
#         result holds (a lookup that finds nothing gives no object: every
#         attribute is absent); "gone": the read succeeds and finds no
#         object (the service holds none)
#     {"bridge_apply": DOCUMENT, "expect": "settles"|"refused"|"fails", "error": "..."}
#         the document applied, applied again, then the document the apply
#         returned applied: neither of the two sends anything but reads (a
#         kind whose id the service assigns is applied again only as returned).
#         "refused": it fails with an error holding "error", nothing but reads
#         sent; "fails": the service refuses a write the apply sent, and the
#         apply fails with an error holding "error" (one that sent nothing but
#         reads fails the step: that is "refused")
#     {"bridge_change": DOCUMENT, "expect": "applies"|"refused"|"kept", "error": "..."}
#         the document applied as `kubectl apply` leaves it over the object
#         of the apply before (the document that apply returned, merged with
#         what changed since the document applied then; the last-applied
#         annotation holding DOCUMENT; the status as the bridge wrote it):
#         "refused" fails with an error holding "error" and nothing but
#         reads sent; "applies" sends a write and its returned document,
#         applied again so, sends none; "kept" sends nothing (a setting the
#         bridge's record alone keeps)
#     {"bridge_changes": true, "unchanged": {KEY: why}, "kept": {KEY: why}}
#         each change the kind's marks make of the document applied last
#         (testing/programs/bridge_changes.h: every value the read never
#         gives back and every field the object's id is formed from, KEY the
#         provider field), one after another as "bridge_change" steps: one
#         that needs a new object "refused", naming the field, any other
#         "applies"; "kept" names those a change of which only the record
#         keeps, "unchanged" those left alone; a field of no change made
#         (the document sets none) fails the step unless "unchanged" says why
#     {"bridge_delete": DOCUMENT}   (or true: the document the last apply returned)
#         the stand-in holds nothing but the seed after, as after a destroy;
#         with "expect": "refused", a delete the kind refuses (a deletion
#         protection): an error holding "error", nothing but reads sent
#     {"sent": [PATTERN...], "not_sent": [PATTERN...]}
#         the requests of the step before: each "sent" pattern matches one,
#         no "not_sent" pattern matches any. A pattern is RE2, searched in
#         "METHOD PATH?QUERY BODY" of each request as the stand-in logs it
#         (PATH from its root without the leading "/", decoded, and in a
#         second form as it was sent, still escaped: a name sent as one
#         segment shows its "/" as "%2F" there; a "sent" pattern holds when
#         it matches either form, a "not_sent" one fails on either; QUERY
#         as "k=v&..." with its values decoded,
#         BODY compact JSON with its members in key order; a gRPC call is
#         "GRPC METHOD REQUEST", its request in protobuf text form)
#     {"secrets": true}
#         no secret of the case reached what the steps before it showed:
#         a case that has this step runs every command at the provider's most
#         verbose log level (VZ_LOG=TRACE, every request and answer dumped),
#         and none of its secrets may stand in a log line, an error, the
#         standard output (the driver's apart from the state it prints) or
#         an attribute of a state that is not sensitive. Its secrets: those
#         it names in "secrets", the provider's access token, and the values
#         of 6 characters or more of the type's sensitive fields that its
#         configurations set and its states hold (a secret the service made)
#     {"state": {KEY: VALUE}}
#         the state's flat attributes ("labels.env", "rule.0.port"); a number
#         or boolean compares as its text, null means absent
#
#   Outcomes E of a plan:
#     "creates"   it creates the object (the state holds none)
#     "nothing"   it finds nothing to do; on apply, nothing but reads is sent
#     "updates"   it changes the object in place; "keys" (required) all among
#                 its changes
#     "replaces"  it replaces the object; "keys" (required) all among its
#                 requires_new
#   With "only": true, an "updates" plan changes no key but its "keys" (and
#   those below them) and the keys known only after the apply (a
#   fingerprint); a "replaces" plan is required by no key but its "keys" (a
#   replacement writes every other key afresh: those changes are its own).
#     "refused"   it fails with an error holding "error"; nothing but reads
#                 reached the stand-in during the step, and the state is as it
#                 was (a refusal the service makes, after a write, fails, and
#                 so does an apply's refusal of a plan it accepted)
#     "refused_at_apply"  (apply only) the plan accepts the configuration and
#                 the apply refuses it, on what its reads found (an object
#                 that must be imported, a key already there): an error
#                 holding "error", nothing but reads sent, the state as it
#                 was; a refusal at plan fails it
#     "fails"     (apply only) the service refuses a write the apply sent:
#                 see the apply step above
#     "warns"     it finds nothing to do, with a warning holding "warning"
#   On any plan step: "sensitive": [KEY...] (each marked sensitive by the
#   plan), "warning": TEXT (a warning the plan gives holds it). A key of
#   "keys" or "sensitive" covers the flat keys below it ("labels" covers
#   "labels.env"). A plan reads nothing first: a step that needs the object
#   as the service now holds it refreshes before.
#   Reads, for "nothing" and "refused": GETs, and the calls that only read or
#   test (a route or a verb named get..., list..., search..., batchGet...,
#   query..., lookup..., test..., a policy read), a gRPC Get or List.
set -uo pipefail

if [[ "${1:-}" == "--run" ]]; then
  # --run DIR: one case that the driver's user-cases wrote into DIR; prints
  # its result line.
  d=$2
  fake_pid=""
  trap '[[ -n "$fake_pid" ]] && { kill "$fake_pid" 2>/dev/null; wait "$fake_pid" 2>/dev/null; }' EXIT
  log() { echo "== $*" >>"$d/log"; }
  # shellcheck source=testing/programs/case_fake_lib.sh
  source "$(dirname "$0")/case_fake_lib.sh"
  IFS=$'\t' read -r label name <"$d/label"
  if ! case_start_fake "$UC_FAKE" "" "$(cat "$d/grpc")"; then
    echo "FAIL $label: $name: the fake cloud did not start" | tee "$d/result"
    exit 0
  fi
  # The driver writes the case's result line into "$d/result"; what the
  # types write to standard output goes to the log.
  rm -f "$d/result"
  timeout "${UC_CASE_TIMEOUT:-300}" "$UC_DRIVER" user-case "$d" "$fake_pid" --fake-cloud "https://127.0.0.1:$port/" \
    --settings "$d/settings.json" "${lorrix[@]}" >>"$d/log" 2>&1
  rc=$?
  case_stop_fake
  if [[ -s "$d/result" ]] && ((rc == 0)); then
    cat "$d/result"
  elif [[ -s "$d/result" ]]; then
    # A result, then an exit of another status: a sanitizer's report, or a
    # crash as the driver ended.
    echo "FAIL $label: $name: the driver exited $rc after the case (its log says why)" | tee "$d/result"
  else
    at=$(grep -o '^== step [0-9]* ([a-z_]*)' "$d/log" | tail -n 1 | cut -c4-)
    ((rc == 124)) && why="timed out" || why="ended without a result (exit $rc)"
    echo "FAIL $label: $name: ${at:+$at: }the driver $why" | tee "$d/result"
  fi
  exit 0
fi

driver=$1
fake=$2
src=$3
shift 3
one_file="" one_name="" filter=""
files=()
while (($#)); do
  case $1 in
    --one) one_file=$2 one_name=$3; files=("$2"); shift 3 ;;
    --filter) filter=$2; shift 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for v in $(env | sed -n 's/^\(ZENTARA_[A-Z_]*\)=.*/\1/p'); do unset "$v"; done
unset VZ_LOG
export ZENTARA_OAUTH_ACCESS_TOKEN=user-case-token ZENTARA_PROJECT=proj ZENTARA_REGION=us-central1 ZENTARA_ZONE=us-central1-a
export UC_DRIVER=$driver UC_FAKE=$fake
# Nothing leaves the machine: the driver sends every request of an endpoint
# to the fake, and a request to any other host (a client of its own that
# no endpoint moves) meets a proxy that is not there and fails.
unset https_proxy http_proxy no_proxy no_grpc_proxy grpc_proxy
export HTTPS_PROXY=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9 NO_PROXY=127.0.0.1,localhost
start=$(date +%s)

shopt -s nullglob
((${#files[@]})) || files=("$src"/provider/*/user_cases.json "$src"/bridge/user_cases[.]json)
if ((${#files[@]} == 0)); then
  echo "user cases: no files of cases in $src"
  echo "user cases: 0 passed, 0 failed, 0 pending"
  exit 0
fi
"$driver" user-cases "$work/cases" "${files[@]}" >"$work/list.txt" || { echo "FAIL: the case files do not read" >&2; exit 1; }
: >"$work/run.txt"
: >"$work/results.txt"
while IFS=$'\t' read -r what dir label name file; do
  if [[ "$what" == refused ]]; then
    # A file that does not read: the line's second field is the file, the
    # third why.
    echo "FAIL $dir: $label" >>"$work/results.txt"
    continue
  fi
  [[ -n "$one_name" && "$name" != "$one_name" ]] && continue
  [[ -n "$filter" ]] && ! grep -qE -- "$filter" <<<"$label: $name" && continue
  printf '%s\t%s\n' "$label" "$name" >"$dir/label"
  echo "$dir" >>"$work/run.txt"
done <"$work/list.txt"
if [[ -n "$one_name" ]] && ! [[ -s "$work/run.txt" ]] && ! grep -q '^FAIL' "$work/results.txt"; then
  echo "FAIL: $one_file has no case \"$one_name\"" >&2
  exit 1
fi

jobs=${USER_CASES_JOBS:-$(nproc 2>/dev/null || echo 4)}
xargs -r -P "$jobs" -L 1 "$0" --run <"$work/run.txt" >>"$work/results.txt"

# One line per case, by outcome and type.
sort -t: -k1,1 -s "$work/results.txt"
passed=$(grep -c '^pass ' "$work/results.txt")
failed=$(grep -c '^FAIL' "$work/results.txt")
pending=$(grep -c '^pending ' "$work/results.txt")
ran=$(wc -l <"$work/run.txt")
echo "user cases: $ran cases of ${#files[@]} files in $(($(date +%s) - start)) s"
echo "user cases: $passed passed, $failed failed, $pending pending"
# Every case gives a line of one of the three outcomes: a line of any other
# shape is a case that neither passed nor failed, and fails the run.
others=$(grep -c -v -E '^(pass |pending |FAIL)' "$work/results.txt")
if ((others > 0)); then
  echo "FAIL: $others of the $ran cases gave no result line of their own:" >&2
  grep -v -E '^(pass |pending |FAIL)' "$work/results.txt" | head -n 5 >&2
  failed=$((failed + others))
fi
if [[ -n "${USER_CASES_KEEP:-}" ]]; then
  mkdir -p "$USER_CASES_KEEP"
  while read -r dir; do cp -r "$dir" "$USER_CASES_KEEP/"; done <"$work/run.txt"
  echo "each case's files (label, log, fake.out, state.json, the steps' files) are in $USER_CASES_KEEP, a directory each"
fi
if ((failed)); then
  # The end of the first failures' logs, for CI.
  shown=0
  while read -r dir; do
    ((shown < 3)) && grep -q '^FAIL' "$dir/result" 2>/dev/null || continue
    echo "---- $(cut -f1,2 --output-delimiter=': ' "$dir/label")"
    tail -n 30 "$dir/log"
    shown=$((shown + 1))
  done <"$work/run.txt" >&2
  exit 1
fi
exit 0

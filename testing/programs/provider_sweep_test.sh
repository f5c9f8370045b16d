#!/usr/bin/env bash
# Every built resource type and data source through the provider driver, each
# against a standalone fake cloud of its own that serves what the type
# declares (`provider_driver routes`). A resource type goes through create
# (apply), a plan with nothing to do, the apply of a changed configuration
# (in place, or a replacement where the case says so) and a plan with nothing
# to do after it, the import of its id, its import by every id form its
# importer accepts (forms: each into a fresh state, then a plan of the
# configuration that made the object, which must find nothing to do but in
# fields the read never gives back), the steps the type's schema makes
# (vary: each configured field changed alone, a force-new one replacing the
# object and any other updating it in place, then a plan with nothing to do;
# secret: each secret field holding a marker that no log line at TRACE, error
# or dump shows, and that the plan marks sensitive), the lists' and sets'
# step (orders: a member of each set item that holds a computed one
# changed, each block left out written with zeros, each list of one item
# given a second, all must settle; then the lists of two or more items in
# the other order, one whose order counts for nothing planning nothing, any
# other settling once applied; "lists=" names what did not), destroy, and a look at
# what the fake still holds (nothing but the seeded objects, operations and
# what the case says remains); then the convergence pass: each configuration
# that `provider_driver converge` makes from the type's schema and its case
# (every optional boolean false, integer 0, text "", map with an entry "",
# list of blocks with one more item of zeros, and each form of its
# references: those the type's requests show, the ones the case leaves out
# added, a whole policy's document with a version and a condition; and a
# change step emptying every list inside a block) is created against a
# fresh fake, planned (nothing to do), refreshed and applied again (nothing
# sent but reads), imported and planned (nothing to do, nothing filled in)
# and destroyed, and the configurations and what the stand-in answers of
# its own held against the group's records (sweep_configs.txt,
# sweep_answers.txt; SWEEP_RECORD=DIR writes them instead); an
# access-policy type's target is moved to another object in every pair of
# the forms its parser accepts (`provider_driver moves`: the grant must
# follow, "unmoved=" names the moves it did not, "moves=MOVED/TRIED");
# then the paths step: each text the type's URLs place in their path, in
# each full-name form its comparison takes for it, either settles or is
# refused by the plan with no request sent, on a create and on the object
# the case's text made ("pathforms=" names the forms that did not); and
# the live forms, on the object the steps before the vary step left (its
# result at the line's end): each text that names another object in each
# other form of it, each place the provider chose written in, each of those
# moved to another object ("misread=" names the checks that did not hold,
# "lived=HELD/TRIED" counts them).
# Then the refusals step: on the live object, each field that forces a
# new object given a value its create refuses ("" in a URL path, a name its
# create reads that resolves to nothing) is refused by the plan with no
# write sent, or fails at apply with the fake's store as it was
# ("refused=" names the values that did neither).
# A data source is read once. Prints a table, one line per name, and fails on
# any that does not pass every step ("unsettled=" names the configurations
# that did not settle and the keys that differ, "configs=SETTLED/TRIED"
# counts the pass's configurations, which the last line adds up, "left="
# counts the changes the type's checks refused, which the case's log names).
#
# The cases are in provider/<group>/sweep_cases*.json:
#
#   {"resources": {"zentara_compute_network": {
#      "config": {...},             the configuration of the create
#      "change": {...},             members replaced in it (null removes one)
#      "replaces": true,            the change replaces the object
#      "import_id": "proj/net",     imported in place of the state's id
#      "no_import": true,           the type has no import
#      "seed": {"PATH": {...}},     objects the fake holds from the start
#      "remains": ["REGEX"],        paths the destroy may leave (an undeletable type)
#      "settings": {...},           provider settings
#      "routes_of": "TYPE",         the fake serves this name's stand-in instead
#      "pending": "why",            known not to pass yet: reported, not failed
#      "converge_pending": "why",   the same for the convergence pass alone
#      "converge_keep": {"KEY": "why"},  keys the convergence pass leaves at the
#                                   case's value (flat, without list indexes:
#                                   "http_check.use_ssl"), each with the reason
#      "vary": {"KEY": value},      the value the vary step gives KEY (another seeded parent,
#                                   an enumeration's other value), in place of the made one
#      "unvaried": {"KEY": "why"},  fields the vary, secret and lists' steps leave alone
#      "pending_steps": {"vary": "why"},  a generated step known not to pass yet
#                                   ("vary", "secret", "forms", "paths", "liveforms", "orders" or "refusals")
#      "refused_forms": {"FORM": "why"},  import forms the type refuses by design, with
#                                   its reason: an import by FORM may not settle
#      "note": "..."}},
#    "data_sources": {"zentara_compute_network": {"config": {...}, "seed": {...}}}}
#
#   provider_sweep_test.sh DRIVER FAKE_CLOUD_SERVER SOURCE_DIR [NAME...]
#
# A NAME that is both a resource type and a data source runs both;
# "resource:NAME" or "data:NAME" runs one.
set -uo pipefail

if [[ "${1:-}" == "--one" ]]; then
  # --one KIND NAME FILE: one case; prints its result line.
  kind=$2 name=$3 file=$4
  d="$SWEEP_WORK/$kind.$name"
  mkdir -p "$d"
  fake_pid=""
  trap '[[ -n "$fake_pid" ]] && { kill "$fake_pid" 2>/dev/null; wait "$fake_pid" 2>/dev/null; }' EXIT
  log() { echo "== $*" >>"$d/log"; }
  # writes: how many of the fake's request lines on standard input write:
  # all but the GETs and the POSTs that only read a policy or test
  # permissions, as the user cases count them.
  writes() { grep '"method"' | grep -v '"method":"GET"' | grep -vcE '"path":"[^"]*:(getIamPolicy|testIamPermissions)"'; }
  # shellcheck source=testing/programs/case_fake_lib.sh
  source "$(dirname "$0")/case_fake_lib.sh"
  steps=()
  orders_result="" orders_failed=()
  result() {
    local state=pass steps_failed=0 pass_failed=0
    # The lists' step, run on the object before its destroy, is shown last.
    if [[ -n "$orders_result" ]]; then
      steps+=("orders=$orders_result")
      ((${#orders_failed[@]})) && steps+=("lists=$(IFS=';'; echo "${orders_failed[*]}")")
    fi
    for s in "${steps[@]}"; do
      case $s in
        converge=FAIL) pass_failed=1 ;;
        *=FAIL) steps_failed=1 ;;
      esac
    done
    if [[ -n "${pending:-}" ]]; then
      if ((steps_failed || pass_failed)); then state=pending; else state=unpending; fi
    elif [[ -n "${converge_pending:-}" ]]; then
      # Pending for the convergence pass alone: the other steps still count.
      if ((steps_failed)); then state=fail; elif ((pass_failed)); then state=pending; else state=unpending; fi
    elif ((steps_failed || pass_failed)); then
      state=fail
    fi
    echo "$state $kind $name ${steps[*]}"
    exit 0
  }
  step() { steps+=("$1=$2"); }
  if ! "$SWEEP_DRIVER" case "$file" "$kind" "$name" "$d" >>"$d/log" 2>&1; then step case FAIL; result; fi
  # shellcheck disable=SC1091
  source "$d/case.sh"
  # ---- The generated steps' files, before the fake starts: their changes
  # may name other seeded objects, which seed.json gains (see below) ----
  variants_made=0
  if [[ "$kind" == resource ]]; then
    vbase=$d/config.json
    [[ "$has_change" == 1 ]] && vbase=$d/changed.json
    "$SWEEP_DRIVER" variants "$file" "$name" "$vbase" "$d/seed.json" "$d/variants" >>"$d/log" 2>&1 && variants_made=1
  fi
  # ---- end ----
  # ---- The lists' and sets' step's files (provider_driver orders), which
  # may name other seeded objects too ----
  # They change the configuration the steps of the schema end with (their
  # last change or marker), which the object holds when the step runs.
  orders_made=0
  if [[ "$kind" == resource ]]; then
    obase=$vbase
    if ((variants_made)); then
      last=$(awk '$1 == "change" || $1 == "secret" { f = $NF } END { print f }' "$d/variants/variants.txt")
      [[ -n "$last" ]] && obase=$last
    fi
    "$SWEEP_DRIVER" orders "$file" "$name" "$obase" "$d/seed.json" "$d/orders" >>"$d/log" 2>&1 && orders_made=1
  fi
  # ---- end ----
  routes_name=${routes_of:-$name}
  if [[ "$kind" == data && -z "$routes_of" ]] && "$SWEEP_DRIVER" routes "data.$name" >"$d/routes.json" 2>/dev/null; then
    :
  elif ! "$SWEEP_DRIVER" routes "$routes_name" >"$d/routes.json" 2>>"$d/log"; then
    step routes FAIL
    result
  fi
  # The sweep runs the services' answer rules: a route may not turn them off.
  if grep -q '"echo": true' "$d/routes.json"; then
    step routes FAIL
    log "a route answers as the store holds it (\"echo\"), which the sweep refuses"
    result
  fi
  # recorded WHAT LINES...: the lines of this name in the group's record
  # sweep_WHAT.txt ("KIND NAME<tab>LINE") hold LINES, no more and no fewer
  # (nothing is checked where the case's directory keeps no such record);
  # with SWEEP_RECORD set, the lines are written there instead
  # ($SWEEP_RECORD/GROUP.WHAT), for the record.
  recorded() {
    local what=$1 record
    shift
    record="$(dirname "$file")/sweep_$what.txt"
    if [[ -n "${SWEEP_RECORD:-}" ]]; then
      printf '%s\n' "$@" | sed "s|^|$kind $name\t|" >>"$SWEEP_RECORD/$(basename "$(dirname "$file")").$what"
      return 0
    fi
    [[ -f "$record" ]] || return 0
    local want have
    want=$(grep -F "$kind $name"$'\t' "$record" | cut -f2- | sort)
    have=$(printf '%s\n' "$@" | sort)
    [[ "$want" == "$have" ]] && return 0
    log "sweep_$what.txt holds other lines for $kind $name: missing $(comm -23 <(echo "$want") <(echo "$have") | paste -sd'|' -), new $(comm -13 <(echo "$want") <(echo "$have") | paste -sd'|' -)"
    return 1
  }
  # What the stand-in fills in of its own, against the group's record: a
  # default a stand-in stops answering hides the type that stops sending it.
  mapfile -t answers < <("$SWEEP_DRIVER" answers "$d/routes.json" 2>>"$d/log")
  ((${#answers[@]})) || answers=(-)
  if ! recorded answers "${answers[@]}"; then step answers FAIL; fi
  with_grpc=0
  grep -q '"grpc": true' "$d/routes.json" && with_grpc=1
  # start_fake RUN: a fresh fake of its own for the run RUN ("" for the
  # steps, "1-bare" ... for the convergence pass), its files named after it;
  # sets fake_pid, port, fake_out and lorrix.
  start_fake() { case_start_fake "$SWEEP_FAKE" "$1" "$with_grpc"; }
  stop_fake() { case_stop_fake; }
  if ! start_fake ""; then step fake FAIL; result; fi
  drive() {  # drive COMMAND ARGS...: the driver's output in $out
    log "$*"
    out=$(timeout 120 "$SWEEP_DRIVER" "$@" --fake-cloud "https://127.0.0.1:$port/" --instant-clock --settings "$d/settings.json" \
      "${lorrix[@]}" 2>&1)
    local rc=$?
    echo "$out" >>"$d/log"
    return $rc
  }
  has() { [[ "$out" == *"$1"* ]]; }  # the output holds the text $1

  if [[ "$kind" == data ]]; then
    if drive read "$name" "$d/config.json" && has '"state":{'; then step read ok; else step read FAIL; fi
    result
  fi

  state="$d/state.json"
  if drive apply "$name" "$d/config.json" --state "$state" && has '"state":{'; then step create ok; else step create FAIL; result; fi
  if drive plan "$name" "$d/config.json" --state "$state" && has '"empty":true'; then step plan ok; else step plan FAIL; fi
  if [[ "$has_change" != 1 ]]; then
    step update FAIL
    log "the case has no change"
  else
    updated=0
    if drive apply "$name" "$d/changed.json" --state "$state" && has '"state":{' && ! has '"changes":[]'; then
      if [[ "$replaces" == 1 ]]; then has '"requires_new":[]' || updated=1; else has '"requires_new":[]' && updated=1; fi
      ((updated)) || log "the change was expected to $( ((replaces)) && echo replace || echo update in place) the object"
    fi
    if ((updated)) && drive plan "$name" "$d/changed.json" --state "$state" && has '"empty":true'; then
      step update ok
    else
      step update FAIL
    fi
  fi
  if [[ "$no_import" == 1 ]]; then
    step import -
  else
    id=$import_id
    [[ -z "$id" ]] && id=$("$SWEEP_DRIVER" id --state "$state" 2>>"$d/log")
    if [[ -n "$id" ]] && drive import "$name" "$id" --state "$d/imported.json" && has '"state":{'; then
      step import ok
    else
      step import FAIL
    fi
  fi
  # marked STEP RESULT MARK: the step's result under the case's pending mark
  # MARK ("": none): a failing step is pending, a passing one fails.
  marked() {
    if [[ -z "$3" ]]; then
      echo "$2"
    elif [[ "$2" == FAIL ]]; then
      log "$1 is pending: $3"
      echo pending
    else
      log "$1 passes: drop its pending mark"
      echo FAIL
    fi
  }
  # ---- The import forms (provider_driver import-forms) ----
  # forms: the object imported by each id form its importer accepts (made
  # from the patterns it tries), each into a fresh state, and a plan of the
  # configuration that made the object: nothing to do. The fields the read
  # never gives back (write-only secrets, create-only inputs), which the
  # import cannot fill, are the plan's to take as configured (with a
  # warning), from the schema's marks: nothing fills them in here, so a
  # field that lost its mark plans a change. One driver call tries every form. A form the
  # case says the type refuses by design ("refused_forms") must not settle;
  # "reimported=" names the forms that did not ("FORM:import",
  # "FORM:replaces:KEYS", "FORM:plan:KEYS", spaces of a form shown as "+").
  import_forms() {
    local id=$import_id made=$d/config.json line why form taken reason n=0 result=ok
    local failed=()
    [[ "$has_change" == 1 ]] && made=$d/changed.json
    [[ -z "$id" ]] && id=$("$SWEEP_DRIVER" id --state "$state" 2>>"$d/log")
    if [[ -z "$id" ]] || ! drive import-forms "$name" "$id" "$made" || ! has '"results"'; then
      step forms FAIL
      return
    fi
    while IFS= read -r line; do
      IFS=$'\t' read -r why form taken <<<"${line//\\t/$'\t'}"
      [[ "$why" == ok ]] && why=""
      n=$((n + 1))
      [[ -n "$taken" ]] && log "imported by $form, taken as configured (the read never gives them back): $taken"
      reason=$(awk -F '\t' -v f="$form" '$1 == f { print $2; exit }' "$d/refused_forms.txt")
      if [[ -n "$reason" ]]; then
        if [[ -n "$why" ]]; then
          log "the form $form does not settle ($why), as the case says: $reason"
        else
          result=FAIL
          log "the form $form settles: drop its mark in \"refused_forms\""
        fi
      elif [[ -n "$why" ]]; then
        result=FAIL
        failed+=("${form// /+}:$why")
        log "imported by $form, the object does not settle: $why"
      fi
    done < <(sed -n '/"results": \[/,/\]/s/^    "\(.*\)",\{0,1\}$/\1/p' <<<"$out")
    result=$(marked forms "$result" "$forms_pending")
    step forms "$result"
    ((${#failed[@]})) && steps+=("reimported=$(IFS=';'; echo "${failed[*]}")")
    log "imported by $n forms"
  }
  if [[ "$no_import" == 1 ]]; then step forms -; else import_forms; fi
  # ---- end ----
  # ---- The live forms (provider_driver live-forms), on the object the
  # steps above left; the result stands at the line's end ----
  # liveforms: each text that names another object written in each other
  # form of it (its path, its links, its short forms, a form its parser
  # reads): the plan finds nothing to do or refuses it, and an apply sends
  # nothing but reads; each location or parent the provider chose written
  # in: nothing to do; each of those, and each full name, moved to another
  # project's (region's, zone's, parent's) object: the plan changes the
  # object or refuses it, never plans nothing. One driver call runs them
  # all; "misread=" names the checks that failed ("form:KEY:FORM:WHY",
  # "chosen:KEY:WHY", "moved:KEY[:FORM:SCOPE]:nothing"), "lived=HELD/TRIED"
  # counts them, and the summary adds them up.
  live=() live_failed=()
  live_forms() {
    local line why check result=ok n=0
    if ! drive live-forms "$name" "$vbase" "$d/keep.json" --state "$state" || ! has '"results"'; then
      live=(liveforms=FAIL)
      return
    fi
    while IFS= read -r line; do
      IFS=$'\t' read -r why check <<<"${line//\\t/$'\t'}"
      n=$((n + 1))
      [[ "$why" == ok ]] && continue
      result=FAIL
      live_failed+=("${check// /+}:$why")
      log "the live object, planned with $check, does not hold: $why"
    done < <(sed -n '/"results": \[/,/\]/s/^    "\(.*\)",\{0,1\}$/\1/p' <<<"$out")
    ((n)) || result=-
    live=("liveforms=$(marked liveforms "$result" "$liveforms_pending")")
    ((${#live_failed[@]})) && live+=("misread=$(IFS=';'; echo "${live_failed[*]}")")
    ((n)) && live+=("lived=$((n - ${#live_failed[@]}))/$n")
  }
  if [[ " ${steps[*]} " == *" update=ok "* ]]; then live_forms; else live=(liveforms=-); fi
  # ---- The refusals step (provider_driver refusals) ----
  # refusals: on a live object (in a fake of its own), each field that forces a new object given
  # a value its create refuses (testing/programs/sweep_refusals.h: "" in a
  # URL path, a name the create reads that resolves to nothing): the plan
  # refuses it with no write sent, or the apply fails leaving the fake's
  # store as it was (the old object and its grants untouched), or the create
  # takes the value. "refused=" names the values whose apply changed the
  # store and failed ("CONFIG:deleted"), or whose refused plan sent a write
  # ("CONFIG:plan-wrote").
  store_now() {  # store_now FILE: what the refusals step's fake holds, into FILE
    rm -f "$d/dump.refusals.txt"
    kill -USR1 "$fake_pid"
    for _ in $(seq 1 500); do [[ -f "$d/dump.refusals.txt" ]] && break; sleep 0.01; done
    mv "$d/dump.refusals.txt" "$1" 2>/dev/null
  }
  refusals_step() {
    local cfg run mark wrote failed=() result=ok live state="$d/refusals.state"
    local main_pid=$fake_pid main_port=$port main_out=$fake_out main_lorrix=("${lorrix[@]}")
    # A fake of its own: a value the create takes (a new object) or one
    # refused after a delete leaves the case's own steps untouched.
    if ! start_fake refusals; then
      refusals_steps=("refusals=FAIL")
    elif ! drive apply "$name" "$vbase" --state "$state" || ! has '"state":{'; then
      refusals_steps=("refusals=FAIL")
      log "the refusals step's object could not be made"
    else
      live=$("$SWEEP_DRIVER" id --state "$state" 2>>"$d/log")
      if ! drive refusals "$name" "$vbase" "$d/refusals" "$live" "$d/seed.json" || ! has '"configs"'; then
        refusals_steps=("refusals=FAIL")
      fi
      for cfg in "$d"/refusals/*.json; do
        [[ -f "$cfg" ]] || continue
        run=$(basename "$cfg" .json)
        store_now "$d/refusals/$run.before"
        cp "$state" "$d/refusals/$run.state"
        mark=$(wc -l <"$fake_out")
        if ! drive plan "$name" "$cfg" --state "$state"; then
          wrote=$(tail -n +"$((mark + 1))" "$fake_out" | writes)
          ((wrote)) && failed+=("$run:plan-wrote")
          log "the plan refuses $run"
        elif drive apply "$name" "$cfg" --state "$state" && has '"state":{'; then
          log "the create takes $run"
        else
          store_now "$d/refusals/$run.after"
          if cmp -s "$d/refusals/$run.before" "$d/refusals/$run.after"; then
            # The state the step goes on with: the object as it was.
            cp "$d/refusals/$run.state" "$state"
          else
            failed+=("$run:deleted")
            log "the apply of $run changed what the fake holds and failed"
            # The next values are tried on a live object again.
            drive apply "$name" "$vbase" --state "$state"
          fi
        fi
      done
      ((${#failed[@]})) && result=FAIL
      [[ "${refusals_steps[0]}" == refusals=FAIL ]] && result=FAIL
      refusals_steps=("refusals=$(marked refusals "$result" "$refusals_pending")")
      ((${#failed[@]})) && refusals_steps+=("refused=$(IFS=';'; echo "${failed[*]}")")
      compgen -G "$d/refusals/*.json" >/dev/null || [[ "$result" != ok ]] || refusals_steps=("refusals=-")
    fi
    stop_fake
    fake_pid=$main_pid port=$main_port fake_out=$main_out lorrix=("${main_lorrix[@]}")
    export SSL_CERT_FILE="$d/ca.pem"
  }
  # Run beside the case's own steps, on an object made by the case's
  # change; reported last.
  refusals_steps=("refusals=-")
  if [[ " ${steps[*]} " == *" update=ok "* ]]; then refusals_step; fi
  # ---- end ----
  # ---- The steps the type's schema makes (provider_driver variants) ----
  # vary: each configured field changed alone, in turn, on the object the
  # steps above left: a force-new one must replace the object, any other
  # must update it in place; then a plan finds nothing to do (every change
  # reached the service). secret: each field that holds a secret (sensitive,
  # or named as a credential) set to a marker; at TRACE, the plan, the apply
  # and a refresh show it in no log line, error or dump, the plan marks the
  # field sensitive, and a plan after finds nothing to do. Both skipped (-)
  # when the update step failed; secret is "-" for a type without secrets.
  generated_steps() {
    local base=$vbase
    if ((!variants_made)); then
      step vary FAIL
      step secret FAIL
      return
    fi
    local vary=ok secret=- kind key flat a b c last=$base checked=0 pending_vary="" pending_secret=""
    local leftalone=()
    # After the last change, before any marker: every change stuck.
    changes_stuck() {
      ((checked)) && return
      checked=1
      if [[ "$vary" == ok && "$last" != "$base" ]] && ! { drive plan "$name" "$last" --state "$state" && has '"empty":true'; }; then
        vary=FAIL
        log "after the changes a plan still finds changes: they did not all reach the service"
      fi
    }
    # The secrets the cloud makes, before any change: the object held is
    # the one the first replacing change starts from.
    while read -r kind key flat _; do
      [[ "$kind" == computed ]] || continue
      [[ "$secret" == - ]] && secret=ok
      computed_secret "$flat" || secret=FAIL
    done <"$d/variants/variants.txt"
    while read -r kind key flat a b c; do
      [[ "$kind" == secret ]] && changes_stuck
      case $kind in
        change)
          if ! drive apply "$name" "$b" --state "$state" || ! has '"state":{'; then
            vary=FAIL
            log "changing $flat alone failed"
            break
          fi
          last=$b
          if ! grep -qE "\"changes\":\[[^]]*\"$key(\.[^\"]*)?\"" <<<"$out"; then
            vary=FAIL
            log "a change of $flat planned nothing"
          elif [[ "$a" == replace ]] && ! grep -qE "\"requires_new\":\[[^]]*\"$key(\.[^\"]*)?\"" <<<"$out"; then
            vary=FAIL
            log "a change of $flat, which forces a new object, did not replace it"
          elif [[ "$a" == update ]] && ! has '"requires_new":[]'; then
            vary=FAIL
            log "a change of $flat, which does not force a new object, replaced it"
          fi
          ;;
        secret)
          [[ "$secret" == - ]] && secret=ok
          if ! secret_steps "$flat" "$a" "$b" "$c"; then secret=FAIL; fi
          last=$c
          ;;
        skip) leftalone+=("$key $flat") ;;
        pending) printf -v "pending_$key" '%s' "$flat $a $b $c" ;;
        none)
          [[ "$key" == change ]] && vary=FAIL || secret=FAIL
          log "no $key of $flat could be made: $a $b $c (the case can give one in \"vary\", or say why not in \"unvaried\")"
          ;;
      esac
    done <"$d/variants/variants.txt"
    changes_stuck
    ((${#leftalone[@]})) && log "left alone, as the case says: ${leftalone[*]}"
    # A step the case marks pending is reported, not failed, until it passes.
    local s v p
    for s in vary secret; do
      v=${!s} p=pending_$s
      if [[ -n "${!p}" ]]; then
        if [[ "$v" == FAIL ]]; then
          v=pending
          log "$s is pending: ${!p}"
        else
          v=FAIL
          log "$s passes: drop its pending mark"
        fi
      fi
      step "$s" "$v"
    done
  }
  # computed_secret FLAT: a secret the cloud makes (no configuration holds
  # it) is marked sensitive by the plan of a create (the case's
  # configuration, no object) and by that of a replacement (the first change
  # that replaces, against the object held), whose old value is the stored
  # secret.
  computed_secret() {
    local flat=$1 ok=0 replacing
    marks() { grep -o '"sensitive":\[[^]]*\]' <<<"$out" | grep -qF "\"$flat\""; }
    if ! drive plan "$name" "$d/config.json" || ! marks; then
      log "the plan of a create does not mark $flat sensitive: $(head -c 400 <<<"$out")"
      ok=1
    fi
    replacing=$(awk '$1 == "change" && $4 == "replace" { print $5; exit }' "$d/variants/variants.txt")
    if [[ -z "$replacing" ]]; then
      log "no change replaces the object: $flat is checked in the plan of a create alone"
    elif ! drive plan "$name" "$replacing" --state "$state" || has '"requires_new":[]' || ! marks; then
      log "the plan of a replacement does not mark $flat sensitive: $(head -c 400 <<<"$out")"
      ok=1
    fi
    return $ok
  }
  # secret_steps FLAT MARKER ENCODED CONFIG
  secret_steps() {
    local flat=$1 marker=$2 encoded=${3%%=*} config=$4 ok=0 cmd
    for cmd in plan apply refresh; do
      log "$cmd with $flat holding a marker, at TRACE"
      local args=("$cmd" "$name" "$config")
      [[ "$cmd" == refresh ]] && args=(refresh "$name")
      VZ_LOG=TRACE timeout 120 "$SWEEP_DRIVER" "${args[@]}" --state "$state" --fake-cloud "https://127.0.0.1:$port/" \
        --instant-clock --settings "$d/settings.json" "${lorrix[@]}" >"$d/secret.out" 2>"$d/secret.err"
      local rc=$?
      # What the driver prints holds the state, where the secret belongs;
      # the plan's part of it, the log, the errors and the dumps must not.
      local shown
      shown=$(cat "$d/secret.err"; [[ "$cmd" == plan ]] && cat "$d/secret.out")
      if grep -qF -e "$marker" -e "$encoded" <<<"$shown"; then
        log "the marker of $flat is shown by $cmd:"
        grep -F -e "$marker" -e "$encoded" <<<"$shown" | head -n 5 | cut -c1-400 >>"$d/log"
        ok=1
      fi
      if ((rc)); then
        log "$cmd failed:"
        tail -n 20 "$d/secret.err" | cut -c1-400 >>"$d/log"
        ok=1
      fi
      if [[ "$cmd" == plan ]] && ! grep -o '"sensitive":\[[^]]*\]' "$d/secret.out" | grep -qF "\"$flat\""; then
        log "the plan does not mark $flat sensitive: $(head -c 400 "$d/secret.out")"
        ok=1
      fi
    done
    if ! { drive plan "$name" "$config" --state "$state" && has '"empty":true'; }; then
      log "after the marker in $flat a plan still finds changes"
      ok=1
    fi
    return $ok
  }
  if [[ " ${steps[*]} " == *" update=ok "* ]]; then
    generated_steps
  else
    step vary -
    step secret -
  fi
  # ---- end of the generated steps ----
  # ---- The lists' and sets' step (provider_driver orders) ----
  # orders: on the object the steps above left (the configuration they end
  # with), each configuration made from the schema is applied and must
  # settle (a plan after it finds
  # nothing to do): a member changed in every set item whose block holds a
  # computed member (sets), every block of at most one item left out written
  # with zeros (zeros), every list of one item given a second (pairs). Then
  # the lists of two or more items in the other order: one whose order
  # counts for nothing must plan nothing (reordered); any other is refused
  # at plan or plans the new order, whose apply settles (reversed).
  # "lists=" names what did not: "sets:apply", "zeros:plan:KEYS",
  # "reordered:plan:KEYS", "reversed:unsettled:KEYS". "-": nothing to try,
  # or the update step failed.
  orders_steps() {
    local line what file flats tried=0 result=ok
    local lines=()
    if ((!orders_made)); then
      orders_result=FAIL
      return
    fi
    changed_keys() { sed -n 's/.*"changes":\[\([^]]*\)\].*/\1/p' <<<"$out" | tr -d '"'; }
    mapfile -t lines <"$d/orders/orders.txt"
    for line in "${lines[@]}"; do
      read -r what file flats <<<"$line"
      case $what in
        sets | zeros | pairs)
          tried=1
          if ! drive apply "$name" "$file" --state "$state" || ! has '"state":{'; then
            orders_failed+=("$what:apply")
          elif ! drive plan "$name" "$file" --state "$state" || ! has '"empty":true'; then
            orders_failed+=("$what:plan:$(changed_keys)")
          fi
          ;;
        reordered)
          tried=1
          if ! drive plan "$name" "$file" --state "$state" || ! has '"empty":true'; then
            orders_failed+=("reordered:plan:$(changed_keys)")
            log "a list whose order counts for nothing plans its new order"
          fi
          ;;
        reversed)
          tried=1
          if ! drive plan "$name" "$file" --state "$state"; then
            # Refused at plan, nothing sent: an order the type checks.
            log "the lists in the other order are refused at plan: their order is a setting of their own"
          elif ! has '"empty":true'; then
            if ! drive apply "$name" "$file" --state "$state" || ! has '"state":{'; then
              orders_failed+=("reversed:apply")
            elif ! drive plan "$name" "$file" --state "$state" || ! has '"empty":true'; then
              orders_failed+=("reversed:unsettled:$(changed_keys)")
              log "a list in the other order does not settle: the service keeps another order"
            fi
          fi
          ;;
      esac
    done
    ((${#orders_failed[@]})) && result=FAIL
    if ((tried)); then
      orders_result=$(marked orders "$result" "$(sed -n 's/^pending //p' "$d/orders/orders.txt")")
    else
      orders_result=-
    fi
  }
  if [[ " ${steps[*]} " == *" update=ok "* ]]; then orders_steps; else orders_result=-; fi
  # ---- end ----

  if drive destroy "$name" --state "$state" && has '"state":null'; then step destroy ok; else step destroy FAIL; fi

  if case_leftovers && ((${#left[@]} == 0)); then step empty ok; else step empty FAIL; log "the fake still holds: ${left[*]}"; fi

  # The convergence pass: the configurations `converge` makes from the
  # schema and the case (false, 0, "" values, items of zeros, each form of
  # the references; a change step's, every list inside a block emptied,
  # applied to the object the case's configuration makes), each against a
  # fresh fake: create (then the change), a plan with nothing to do (no
  # change, no replacement), a refresh and an apply that send nothing but
  # reads, the object imported into a fresh state and the configuration
  # planned against it (nothing to do: the fields the read never returns
  # are the plan's to take as configured, nothing fills them in), destroy.
  # A configuration that does not settle names the keys that differ. The
  # configurations are made against a fresh fake too: the plan's checks
  # that read (an id the service holds) meet what each create meets, not
  # what an undeletable case object left.
  stop_fake
  if ! start_fake converge-make; then step converge FAIL; result; fi
  if ! drive converge "$name" "$d/config.json" "$d/converge" "$d/keep.json" || ! has '"configs"'; then
    step converge FAIL
    result
  fi
  left=$(grep -c '"left at the case value' <<<"$out")
  moves_wanted=0
  has '"moves": true' && moves_wanted=1
  # unsettled_keys: why the plan in $out has something to do.
  unsettled_keys() {
    local keys
    keys=$(sed -n 's/.*"requires_new":\[\([^]]*\)\].*/\1/p' <<<"$out" | tr -d '"')
    if [[ -n "$keys" ]]; then
      echo "replaces:$keys"
    elif grep -q '"changes":' <<<"$out"; then
      echo "plan:$(sed -n 's/.*"changes":\[\([^]]*\)\].*/\1/p' <<<"$out" | tr -d '"')"
    else
      echo "failed"
    fi
  }
  stop_fake
  unsettled=()
  for cfg in "$d"/converge/*.json; do
    run=$(basename "$cfg" .json)
    if ! start_fake "$run"; then unsettled+=("$run:fake"); continue; fi
    st="$d/converge/$run.state"
    from="$d/converge/$run.from"
    why=""
    if [[ -f "$from" ]] && { ! drive apply "$name" "$from" --state "$st" || ! has '"state":{'; }; then
      why=create
    elif ! drive apply "$name" "$cfg" --state "$st" || ! has '"state":{'; then
      why=$([[ -f "$from" ]] && echo change || echo create)
    elif ! drive plan "$name" "$cfg" --state "$st" || ! has '"empty":true'; then
      why=$(unsettled_keys)
    else
      mark=$(wc -l <"$fake_out")
      if drive refresh "$name" --state "$st" && drive apply "$name" "$cfg" --state "$st"; then
        # Reads only: GETs, and the calls that read by POST (policies, lists).
        writes=$(tail -n +"$((mark + 1))" "$fake_out" | grep -v '"method":"GET"' |
          grep -vE '"route":"([^"]*[.:/])?(get|list|search|batchGet|query|lookup|test)[A-Za-z]*"' |
          sed -n 's/.*"route":"\([^"]*\)".*/\1/p' | sort -u | paste -sd, -)
        [[ -n "$writes" ]] && why="writes:$writes"
      else
        why=reapply
      fi
      # The import by the object's id (unless the case says the type
      # refuses that form by design; a case's own import id names the
      # object of its change, and the forms step imports that one).
      st_id=$("$SWEEP_DRIVER" id --state "$st" 2>>"$d/log")
      if [[ -z "$why" && "$no_import" != 1 && -z "$import_id" ]] && ! awk -F '\t' -v f="$st_id" '$1 == f { found = 1 } END { exit !found }' "$d/refused_forms.txt" &&
        ! { drive import "$name" "$st_id" "$cfg" && has '"empty":true'; }; then
        why="import:$(unsettled_keys)"
      fi
    fi
    if [[ -s "$st" ]] && ! grep -q '^null' "$st"; then
      if ! drive destroy "$name" --state "$st" || ! has '"state":null'; then why=${why:-destroy}; fi
    fi
    stop_fake
    [[ -n "$why" ]] && { unsettled+=("$run:$why"); log "the convergence configuration $run does not settle: $why"; }
  done
  # ---- The target's moves (provider_driver moves) ----
  # An access-policy type whose target a field names: the case's object,
  # in each form its parser accepts, moved to another project (region,
  # zone, location) in every pair of forms, either way round, must be
  # replaced: the grant leaves the old object's policy for the new one's,
  # and a plan after finds nothing to do. The driver runs them against a
  # fake of its own; "unmoved=" names the moves that did not
  # ("FROM>TO:WHY", spaces shown as "+").
  unmoved=()
  tried_moves=0
  if ((moves_wanted)); then
    log "moves $name $d/config.json ${id:-}"
    mout=$(timeout 300 "$SWEEP_DRIVER" moves "$name" "$d/config.json" "${id:-}" "$d/seed.json" --instant-clock \
      --settings "$d/settings.json" 2>&1)
    echo "$mout" >>"$d/log"
    grep -q '"moves"' <<<"$mout" || unmoved+=("moves:the driver failed")
    while IFS= read -r line; do
      IFS=$'\t' read -r why from to <<<"${line//\\t/$'\t'}"
      tried_moves=$((tried_moves + 1))
      if [[ "$why" != ok ]]; then
        unmoved+=("${from// /+}>${to// /+}:$why")
        log "moved from $from to $to, the grant does not follow: $why"
      fi
    done < <(sed -n '/"moves": \[$/,/^  \]/s/^    "\(.*\)",\{0,1\}$/\1/p' <<<"$mout")
  fi
  # ---- end ----
  if ((${#unsettled[@]} == 0 && ${#unmoved[@]} == 0)); then
    step converge ok
  else
    step converge FAIL
    ((${#unsettled[@]})) && steps+=("unsettled=$(IFS=';'; echo "${unsettled[*]}")")
    ((${#unmoved[@]})) && steps+=("unmoved=$(IFS=';'; echo "${unmoved[*]}")")
  fi
  # The configurations the pass made, each with the keys it changes from
  # the case's configuration, against the group's record: a form the probe
  # stops making (a configuration gone, or a reference no longer written in
  # it) or a value the pass stops writing fails.
  mapfile -t made <"$d/converge/made.txt"
  ((${#made[@]})) || made=(-)
  if ! recorded configs "${made[@]}"; then steps+=("made=FAIL"); fi
  # How many configurations settled of those tried, for the summary.
  tried=$(find "$d/converge" -maxdepth 1 -name '*.json' | wc -l)
  steps+=("configs=$((tried - ${#unsettled[@]}))/$tried")
  ((tried_moves)) && steps+=("moves=$((tried_moves - ${#unmoved[@]}))/$tried_moves")
  ((left > 0)) && steps+=("left=$left")
  # ---- The paths step (provider_driver path-forms) ----
  # paths: each text the type's URLs place in their path as one segment, in
  # each form of the object it names that the field's comparison takes for
  # it (its path, its link), against a fresh fake: a create of the form
  # either settles (a plan after it finds nothing to do) or is refused by
  # the plan, with no request sent; and on the object the case's text made,
  # a plan of the form finds nothing to do or is refused, with no request
  # sent. A form accepted at plan and refused at apply, or one that plans a
  # change of the object (a replacement, which deletes it first), fails:
  # "pathforms=CONFIG:create", "CONFIG:replaces:KEYS", "CONFIG:plan:KEYS".
  path_forms() {
    local cfg run st why sent
    local failed=()
    if ! drive path-forms "$name" "$d/config.json" "$d/paths" || ! has '"configs"'; then
      step paths FAIL
      return
    fi
    if ! compgen -G "$d/paths/*.json" >/dev/null; then
      step paths -
      return
    fi
    # The plan reads what the create reads first; it writes nothing.
    writes_since() { tail -n +"$(($1 + 1))" "$fake_out" | writes; }
    for cfg in "$d"/paths/*.json; do
      run=path.$(basename "$cfg" .json)
      if ! start_fake "$run"; then failed+=("$run:fake"); continue; fi
      why=""
      st="$d/paths/$run.new"
      if drive plan "$name" "$cfg"; then
        if ! drive apply "$name" "$cfg" --state "$st" || ! has '"state":{'; then
          why=create
        elif ! drive plan "$name" "$cfg" --state "$st" || ! has '"empty":true'; then
          why="plan:$(sed -n 's/.*"changes":\[\([^]]*\)\].*/\1/p' <<<"$out" | tr -d '"')"
        fi
        [[ -s "$st" ]] && ! grep -q '^null' "$st" && { drive destroy "$name" --state "$st" || why=${why:-destroy}; }
      else
        log "the plan refuses $(basename "$cfg")"
        sent=$(writes_since 1)
        ((sent)) && why="create:sent-$sent"
      fi
      st="$d/paths/$run.made"
      local made=""
      if ! drive apply "$name" "$d/config.json" --state "$st" || ! has '"state":{'; then
        made=made
      elif drive plan "$name" "$cfg" --state "$st"; then
        if ! has '"empty":true'; then
          keys=$(sed -n 's/.*"requires_new":\[\([^]]*\)\].*/\1/p' <<<"$out" | tr -d '"')
          if [[ -n "$keys" ]]; then
            made="replaces:$keys"
          else
            made="plan:$(sed -n 's/.*"changes":\[\([^]]*\)\].*/\1/p' <<<"$out" | tr -d '"')"
          fi
        fi
      fi
      [[ -s "$st" ]] && ! grep -q '^null' "$st" && { drive destroy "$name" --state "$st" || made=${made:-destroy}; }
      [[ -n "$made" ]] && why=${why:+$why+}$made
      stop_fake
      if [[ -n "$why" ]]; then
        failed+=("$(basename "$cfg" .json):$why")
        log "the path form $(basename "$cfg" .json) does not settle: $why"
      fi
    done
    local result=ok
    ((${#failed[@]})) && result=FAIL
    step paths "$(marked paths "$result" "$paths_pending")"
    ((${#failed[@]})) && steps+=("pathforms=$(IFS=';'; echo "${failed[*]}")")
  }
  path_forms
  # ---- end ----
  steps+=("${live[@]}")
  steps+=("${refusals_steps[@]}")
  result
fi

driver=$1
fake=$2
src=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for v in $(env | sed -n 's/^\(ZENTARA_[A-Z_]*\)=.*/\1/p'); do unset "$v"; done
unset VZ_LOG
export ZENTARA_OAUTH_ACCESS_TOKEN=sweep-token ZENTARA_PROJECT=proj ZENTARA_REGION=us-central1 ZENTARA_ZONE=us-central1-a
export SWEEP_DRIVER=$driver SWEEP_FAKE=$fake SWEEP_WORK=$work
start=$(date +%s)

shopt -s nullglob
files=("$src"/provider/*/sweep_cases*.json)
"$driver" cases "${files[@]}" >"$work/cases.txt" || { echo "FAIL: the case files do not read" >&2; exit 1; }
"$driver" list >"$work/list.json" || exit 1
# Every built name, "resource NAME" and "data NAME" (the driver's test types
# only when named).
{
  sed -n '/"data_sources"/,/"resource_types"/p' "$work/list.json" | grep -A1 '"built": true' |
    sed -n 's/.*"name": "\(.*\)".*/data \1/p'
  sed -n '/"resource_types"/,$p' "$work/list.json" | grep -A1 '"built": true' |
    sed -n 's/.*"name": "\(.*\)".*/resource \1/p'
} | sort >"$work/built.txt"
test_types=$(grep -B2 '"test": true' "$work/list.json" | sed -n 's/.*"name": "\(.*\)".*/\1/p')
if (($#)); then
  # "resource:NAME" or "data:NAME" names one kind only.
  printf '%s\n' "$@" | while read -r n; do
    case $n in
      resource:* | data:*) grep -x "${n%%:*} ${n#*:}" "$work/built.txt" ;;
      *) grep " $n\$" "$work/built.txt" ;;
    esac
  done | sort -u >"$work/want.txt"
else
  grep -vxF -f <(sed 's/^/resource /' <<<"$test_types") "$work/built.txt" >"$work/want.txt"
fi

# The cases of the wanted names; a wanted name without a case fails.
: >"$work/run.txt"
: >"$work/results.txt"
while read -r kind name; do
  line=$(grep -m1 "^$kind $name " "$work/cases.txt" || true)
  if [[ -n "$line" ]]; then echo "$line" >>"$work/run.txt"; else echo "fail $kind $name case=missing" >>"$work/results.txt"; fi
done <"$work/want.txt"

# The cases' driver commands run on the driver's fork server when the
# client is built beside it: each in a process forked from one that has
# loaded what every command loads first, so as a fresh start would, at half
# the cost. SWEEP_FORK_SERVER=0 runs the driver itself each time.
server_pid=""
client=$(cd "$(dirname "$driver")" && pwd)/provider_driver_client
if [[ "${SWEEP_FORK_SERVER:-1}" != 0 && -x "$client" ]]; then
  "$driver" serve "$work/driver.sock" 2>"$work/serve.err" &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 1 200); do [[ -S "$work/driver.sock" ]] && break; sleep 0.05; done
  if [[ -S "$work/driver.sock" ]]; then
    export SWEEP_DRIVER=$client TORVANE_DRIVER_SOCKET=$work/driver.sock
  else
    echo "FAIL: the driver's fork server did not start: $(cat "$work/serve.err")" >&2
    exit 1
  fi
fi
# Twice as many cases as cores: a case waits for its fakes and its commands
# as much as it computes.
jobs=$((2 * $(nproc 2>/dev/null || echo 4)))
xargs -P "$jobs" -L 1 "$0" --one <"$work/run.txt" >>"$work/results.txt"

failed=0
pending=0
printf '%-58s %s\n' "NAME" "STEPS"
sort -k2,2 -k3,3 "$work/results.txt" | while read -r state kind name rest; do
  label=$name
  [[ "$kind" == data ]] && label="data.$name"
  printf '%-58s %s%s\n' "$label" "$rest" "$(case $state in fail) echo "   FAIL" ;; pending) echo "   (pending)" ;; unpending) echo "   FAIL: passes, drop its pending mark" ;; esac)"
done
failed=$(grep -cE '^(fail|unpending) ' "$work/results.txt")
pending=$(grep -c '^pending ' "$work/results.txt")
passed=$(grep -c '^pass ' "$work/results.txt")
echo "swept $(wc -l <"$work/want.txt") names in $(($(date +%s) - start)) s: $passed passed, $failed failed, $pending pending"
# ---- The convergence pass's configurations ----
grep -o ' configs=[0-9]*/[0-9]*' "$work/results.txt" | tr '=/' '  ' |
  awk '{settled += $2; tried += $3} END {printf "convergence pass: %d configurations tried, %d settled\n", tried, settled}'
grep -o ' moves=[0-9]*/[0-9]*' "$work/results.txt" | tr '=/' '  ' |
  awk '{moved += $2; tried += $3} END {printf "convergence pass: %d target moves tried, %d moved\n", tried, moved}'
# ---- end ----
# ---- The live forms' checks ----
grep -o ' lived=[0-9]*/[0-9]*' "$work/results.txt" | tr '=/' '  ' |
  awk '{held += $2; tried += $3} END {printf "live forms: %d checks tried, %d held\n", tried, held}'
# ---- end ----
# ---- The generated steps a case marks pending ----
steps_pending=$(grep -c '=pending' "$work/results.txt")
((steps_pending)) && echo "$steps_pending generated steps pending: $(grep '=pending' "$work/results.txt" | awk '{print $3}' | tr '\n' ' ')"
# ---- end ----
if ((failed)); then
  for f in $(grep -E '^(fail|unpending) ' "$work/results.txt" | awk '{print $2 "." $3}' | head -n 5); do
    [[ -f "$work/$f/log" ]] && { echo "---- $f"; tail -n 40 "$work/$f/log"; }
  done >&2
  exit 1
fi
exit 0

#!/usr/bin/env bash
# One document of every entry of every built-in service mapping through the
# resource bridge's client, against a standalone fake cloud of its own that
# serves the entry's provider type as the sweep does
# (provider/<group>/sweep_cases*.json: the seed, the settings and what a
# destroy may leave). The entries are read from the mapping documents
# themselves, so an entry added there is driven with no change here. The
# document is the bridge's own state-to-document conversion of the type's
# sweep configuration (`provider_driver bridge-document`), which the apply's
# conversion reverses through the same mapping entry: a fault both
# directions share (a member or a reference template named wrongly) passes
# here; the mappings' own tests, against names and documents as the
# descriptions give them (bridge/pkg/servicemapping/embed/
# mapped_references_test.cpp for the reference templates), see it. Each goes
# through: an apply that writes to the cloud; an apply of the same document
# (for a kind whose id the cloud assigns, of the document the first apply
# returned) and one of the document the first apply returned, each writing
# nothing; a delete, after which the fake holds nothing but what it was
# seeded with, operations and what the sweep case says remains. A step known
# to fail for a reason outside the bridge is marked pending below: reported,
# not failed, and a pending step that passes fails the run (so the mark goes
# with the fault).
#
#   bridge_mappings_test.sh DRIVER FAKE_CLOUD_SERVER SOURCE_DIR [TYPE...]
set -uo pipefail

# Steps known to fail: "TYPE STEP: why".
known_pending=(
)

if [[ "${1:-}" == "--one" ]]; then
  mapping=$2 name=$3 file=$4
  d="$BRIDGE_WORK/$name"
  mkdir -p "$d"
  fake_pid=""
  trap '[[ -n "$fake_pid" ]] && { kill "$fake_pid" 2>/dev/null; wait "$fake_pid" 2>/dev/null; }' EXIT
  log() { echo "== $*" >>"$d/log"; }
  # shellcheck source=testing/programs/case_fake_lib.sh
  source "$(dirname "$0")/case_fake_lib.sh"
  steps=()
  result() {
    local state=pass
    for s in "${steps[@]}"; do [[ "$s" == *=FAIL ]] && state=fail; done
    echo "$state $mapping $name ${steps[*]}"
    exit 0
  }
  step() {  # step NAME RESULT; a pending step reports "pending", or FAIL when it passes
    local r=$2
    if grep -q "^$name $1:" < <(printf '%s\n' "${known_pending[@]}"); then
      if [[ "$r" == ok ]]; then r=FAIL; log "$1 passes: drop its pending mark"; else r=pending; fi
    fi
    steps+=("$1=$r")
  }
  if ! "$BRIDGE_DRIVER" case "$file" resource "$name" "$d" >>"$d/log" 2>&1; then step case FAIL; result; fi
  # shellcheck disable=SC1091
  source "$d/case.sh"
  if ! "$BRIDGE_DRIVER" routes "${routes_of:-$name}" >"$d/routes.json" 2>>"$d/log"; then step routes FAIL; result; fi
  with_grpc=0
  grep -q '"grpc": true' "$d/routes.json" && with_grpc=1
  drive() {  # drive COMMAND ARGS... > FILE: the driver's output
    log "$*"
    timeout 120 "$BRIDGE_DRIVER" "$@" --fake-cloud "https://127.0.0.1:$port/" --instant-clock \
      --settings "$d/settings.json" "${lorrix[@]}" 2>>"$d/log"
  }
  # The requests after line $1 of the fake's log ($2, the case's own by
  # default) that change something: every request but reads (GET, and the
  # verbs that only read or test, as the sweep counts them: a POST that lists
  # a group's instances reads).
  writes() {
    tail -n +"$(($1 + 1))" "${2:-$d/fake.out}" | grep -v '"method":"GET"' |
      grep -vE '"path":"[^"]*:(getIamPolicy|testIamPermissions|getOrgPolicy|getEffectiveOrgPolicy)"' |
      grep -vE '"route":"([^"]*[.:/])?(get|list|search|batchGet|query|lookup|test)[A-Za-z]*"' |
      grep -vE '"grpc":"([^"]*/)?(Get|List)[A-Za-z]*"' || true
  }
  mark() { wc -l <"$d/fake.out"; }
  # A write as the cloud takes it: its method, path and body (the query and
  # route that end the line go), without the label the bridge adds to every
  # object it manages: alone, the whole label member goes (the configuration
  # sends none), and so does a label request that then sets nothing.
  sent() {
    sed -e 's/,"query":{[^{}]*}\(,"route":"[^"]*"\)\{0,1\}}$/}/; s/,"route":"[^"]*"}$/}/' \
      -e 's/,"[A-Za-z]*":{"managed-by-vrask":"true"}//g; s/"[A-Za-z]*":{"managed-by-vrask":"true"},\{0,1\}//g' \
      -e 's/,"managed-by-vrask":"true"//g; s/"managed-by-vrask":"true",//g' \
      -e 's|https://127\.0\.0\.1:[0-9]*/|https://127.0.0.1:PORT/|g' |
      grep -vE '^\{"body":\{("labelFingerprint":"[^"]*")?\},"method":"POST","path":"[^"]*/setLabels"\}$' || true
  }

  # The document, made from the configuration, and the configuration it
  # stands for (with the location and name the document takes from the
  # provider's settings and its own metadata); then what that configuration
  # itself sends: the type's create through the provider alone, on a fake of
  # its own, with no document in between. The document's create must send
  # the same.
  if ! case_start_fake "$BRIDGE_FAKE" direct "$with_grpc"; then step fake FAIL; result; fi
  if ! drive bridge-document "$name" "$d/config.json" "$d/filled.json" >"$d/doc.json"; then
    step document FAIL
    result
  fi
  drive apply "$name" "$d/filled.json" >"$d/direct.json" || log "the configuration's own apply failed"
  writes 1 "$fake_out" | sent >"$d/sent.direct"
  case_stop_fake
  if ! case_start_fake "$BRIDGE_FAKE" "" "$with_grpc"; then step fake FAIL; result; fi

  at=$(mark)
  if drive bridge-apply "$d/doc.json" >"$d/created.json" && [[ -n "$(writes "$at")" ]]; then
    step create ok
  else
    step create FAIL
    log "writes: $(writes "$at")"
    result
  fi
  log "created: $(writes "$at" | sed 's/"body":.*"method"/"method"/')"
  # The document's create sends what the configuration's own create sent.
  writes "$at" | sent >"$d/sent.bridge"
  if cmp -s "$d/sent.direct" "$d/sent.bridge"; then
    step sent ok
  else
    step sent FAIL
    log "sent otherwise than the configuration: $(diff "$d/sent.direct" "$d/sent.bridge")"
  fi
  # The same document again; for a kind whose id the cloud assigns, the
  # document the apply returned, whose status names the object (the first
  # document would create another one).
  again=ok
  first=$d/doc.json
  [[ "$BRIDGE_SERVER_IDS" == *" $name "* ]] && first=$d/created.json
  at=$(mark)
  drive bridge-apply "$first" >"$d/again.json" || again=FAIL
  if [[ "$again" == ok && -n "$(writes "$at")" ]]; then again=FAIL; log "writes: $(writes "$at")"; fi
  step again "$again"
  # The document the apply returned applies as it is and writes nothing.
  if [[ "$first" != "$d/created.json" ]]; then
    returned=ok
    at=$(mark)
    drive bridge-apply "$d/created.json" >"$d/returned.json" || returned=FAIL
    if [[ "$returned" == ok && -n "$(writes "$at")" ]]; then returned=FAIL; log "writes: $(writes "$at")"; fi
    step returned "$returned"
  fi
  if drive bridge-delete "$d/created.json" >"$d/deleted.json"; then step delete ok; else step delete FAIL; fi

  if case_leftovers && ((${#left[@]} == 0)); then step empty ok; else step empty FAIL; log "the fake still holds: ${left[*]}"; fi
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
export ZENTARA_OAUTH_ACCESS_TOKEN=bridge-token ZENTARA_PROJECT=proj ZENTARA_REGION=us-central1 ZENTARA_ZONE=us-central1-a
export BRIDGE_DRIVER=$driver BRIDGE_FAKE=$fake BRIDGE_WORK=$work
# The types whose id the cloud assigns (the entry's server-generated id field).
BRIDGE_SERVER_IDS=" $(sed -n '/^    - name: /{s/^    - name: //;h};/serverGeneratedIDField:/{g;p}' "$src"/bridge/pkg/servicemapping/embed/*.yaml | tr '\n' ' ') "
export BRIDGE_SERVER_IDS

shopt -s nullglob
"$driver" cases "$src"/provider/*/sweep_cases*.json >"$work/cases.txt" || { echo "FAIL: the case files do not read" >&2; exit 1; }
: >"$work/run.txt"
: >"$work/results.txt"
# Mapping, provider type: every entry of every mapping, in directory order.
cases=()
for f in "$src"/bridge/pkg/servicemapping/embed/*.yaml; do
  m=$(basename "$f" .yaml)
  while read -r t; do cases+=("$m $t"); done < <(sed -n 's/^    - name: //p' "$f")
done
if ((${#cases[@]} < 88)); then echo "FAIL: ${#cases[@]} mapping entries read, 88 expected" >&2; exit 1; fi
for c in "${cases[@]}"; do
  read -r mapping name <<<"$c"
  if (($#)) && ! grep -qx "$name" < <(printf '%s\n' "$@"); then continue; fi
  line=$(grep -m1 "^resource $name " "$work/cases.txt" || true)
  if [[ -n "$line" ]]; then
    echo "$mapping $name ${line##* }" >>"$work/run.txt"
  else
    echo "fail $mapping $name case=missing" >>"$work/results.txt"
  fi
done

jobs=$(nproc 2>/dev/null || echo 4)
((jobs > 6)) && jobs=6
xargs -P "$jobs" -L 1 "$0" --one <"$work/run.txt" >>"$work/results.txt"

printf '%-20s %-48s %s\n' "MAPPING" "TYPE" "STEPS"
sort -k2,2 -k3,3 "$work/results.txt" | while read -r state mapping name rest; do
  printf '%-20s %-48s %s%s\n' "$mapping" "$name" "$rest" "$([[ $state == fail ]] && echo "   FAIL")"
done
failed=$(grep -c '^fail ' "$work/results.txt")
echo "$(wc -l <"$work/results.txt") documents: $(grep -c '^pass ' "$work/results.txt") passed, $failed failed," \
  "$(grep -o '=pending' "$work/results.txt" | wc -l) steps pending"
if ((failed)); then
  for f in $(grep '^fail ' "$work/results.txt" | awk '{print $3}' | head -n 5); do
    [[ -f "$work/$f/log" ]] && { echo "---- $f"; tail -n 40 "$work/$f/log"; }
  done >&2
  exit 1
fi
exit 0

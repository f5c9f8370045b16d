# Sourced by the provider-driver shell tests (run as "TEST.sh DRIVER
# FAKE_CLOUD_SERVER ..."): sets `driver` and `fake` from the arguments,
# `work` (a temporary directory) and `fake_pid` (empty until the fake cloud
# runs), unless the test set them first, and removes both on exit. Gives
# `fail` (the message, then the fake's output), `expect TEXT STRING WHAT`,
# `start_fake ARGS...`, `logged`, `expect_built`, and `mark_log`, `requests`
# and `request ROUTE` (the fake's request lines since the mark; the one of a
# route). Clears the endpoint and log variables of the caller's environment,
# so the driver sees only what the test sets.
driver=${driver:-$1}
fake=${fake:-$2}
work=${work:-$(mktemp -d)}
fake_pid=${fake_pid:-}
cleanup() {
  if [[ -n "$fake_pid" ]]; then kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; [[ -f "$work/fake.out" ]] && sed 's/^/  fake: /' "$work/fake.out" >&2; exit 1; }
# start_fake ARGS...: starts "$fake" with ARGS (stopping the one started
# before), its output in $work/fake.out and fake.err; sets `fake_pid`, and
# `port` once the fake has printed it.
start_fake() {
  if [[ -n "$fake_pid" ]]; then kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; fi
  rm -f "$work/fake.out"
  "$fake" "$@" >"$work/fake.out" 2>"$work/fake.err" &
  fake_pid=$!
  port=""
  for _ in $(seq 1 1000); do
    [[ -s "$work/fake.out" ]] && { IFS= read -r port <"$work/fake.out" || port=""; }
    [[ -n "$port" ]] && break
    sleep 0.01
  done
  [[ "$port" =~ ^[0-9]+$ ]] || { cat "$work/fake.err" >&2; fail "the fake cloud printed no port"; }
}
# logged ROUTE METHOD PATH [BODY-TEXT]: the fake answered such a request.
logged() {
  local line
  line=$(grep -F -- "\"route\":\"$1\"" "$work/fake.out" | grep -F -- "\"method\":\"$2\"" |
         grep -F -- "\"path\":\"$3\"" | tail -n 1 || true)
  [[ -n "$line" ]] || fail "no $2 $3 ($1) in the fake's request log"
  [[ -z "${4:-}" ]] || expect "$4" "$line" "the body of $1"
}
mark_log() { mark=$(wc -l <"$work/fake.out"); }
requests() { tail -n "+$((mark + 1))" "$work/fake.out" | grep '"route":' || true; }
request() {
  local lines
  lines=$(requests | grep -F "\"route\":\"$1\"" || true)
  [[ $(grep -c . <<<"$lines") -eq 1 && -n "$lines" ]] || fail "not one $1 request: $(requests)"
  echo "$lines"
}
# expect_built TYPE...: the driver lists each as built.
expect_built() {
  "$driver" list >"$work/list.json"
  local built
  for built in "$@"; do
    grep -B1 -F "\"name\": \"$built\"" "$work/list.json" | grep -qF '"built": true' || fail "$built is not built"
  done
}
expect() {  # expect TEXT STRING WHAT
  grep -qF -- "$1" <<<"$2" || fail "$3: no $1 in: $2"
}

for v in $(env | sed -n 's/^\(ZENTARA_[A-Z_]*\)=.*/\1/p'); do unset "$v"; done
unset VZ_LOG

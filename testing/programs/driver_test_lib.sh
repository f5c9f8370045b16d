# Sourced by the provider-driver shell tests, after they set `work` (a
# temporary directory) and `fake_pid` (empty until the fake cloud runs):
# removes both on exit, and gives `fail` (the message, then the fake's
# output) and `expect TEXT STRING WHAT`. Clears the endpoint and log
# variables of the caller's environment, so the driver sees only what the
# test sets.
cleanup() {
  if [[ -n "$fake_pid" ]]; then kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; [[ -f "$work/fake.out" ]] && sed 's/^/  fake: /' "$work/fake.out" >&2; exit 1; }
expect() {  # expect TEXT STRING WHAT
  grep -qF -- "$1" <<<"$2" || fail "$3: no $1 in: $2"
}

for v in $(env | sed -n 's/^\(ZENTARA_[A-Z_]*\)=.*/\1/p'); do unset "$v"; done
unset VZ_LOG

# The fake cloud of one sweep case, shared by the scripts that run a case's
# type against a standalone fake of its own (provider_sweep_test.sh,
# bridge_mappings_test.sh). Sourced; the caller sets `d` (the case's
# directory, with routes.json, seed.json and remains.txt from
# `provider_driver case`) and `log` (a function writing to the case's log).

# case_start_fake FAKE RUN GRPC: starts the fake cloud FAKE for the run RUN
# ("" for the case's own steps, another name for a run of its own, its files
# named after it), with its gRPC part when GRPC is 1; sets `fake_pid`,
# `port`, `fake_out` and `lorrix` (the driver's arguments for the gRPC
# endpoint) and points SSL_CERT_FILE at its CA. Fails when it gives no port.
case_start_fake() {
  local fake=$1 r=${2:+.$2} with_grpc=$3
  local grpc=() control=()
  ((with_grpc)) && grpc=(--grpc-endpoint-file "$d/grpc$r.txt")
  # How the stand-in answers beyond its routes (a user case's "standin").
  [[ -f "$d/control$r.json" ]] && control=(--control "$d/control$r.json")
  fake_out="$d/fake$r.out"
  "$fake" --routes "$d/routes.json" --seed "$d/seed.json" --ca-file "$d/ca$r.pem" --polls 1 \
    --dump "$d/dump$r.txt" "${grpc[@]}" "${control[@]}" >"$fake_out" 2>"$d/fake$r.err" &
  fake_pid=$!
  port=""
  # Polled every 10 ms (up to 10 s): a case starts several fakes, and each
  # is up within a few milliseconds.
  for _ in $(seq 1 1000); do
    [[ -s "$fake_out" ]] && { IFS= read -r port <"$fake_out" || port=""; }
    [[ -n "$port" ]] && break
    sleep 0.01
  done
  if ! [[ "$port" =~ ^[0-9]+$ ]]; then cat "$d/fake$r.err" >>"$d/log"; return 1; fi
  lorrix=()
  if ((with_grpc)); then
    for _ in $(seq 1 500); do [[ -s "$d/grpc$r.txt" ]] && break; sleep 0.01; done
    lorrix=(--lorrix-endpoint "$(head -n 1 "$d/grpc$r.txt")")
  fi
  export SSL_CERT_FILE="$d/ca$r.pem"
}

case_stop_fake() {
  [[ -n "$fake_pid" ]] && { kill "$fake_pid" 2>/dev/null; wait "$fake_pid" 2>/dev/null; }
  fake_pid=""
}

# case_leftovers: has the running fake write what it holds and sets `left`
# to the paths that are no operation, no seeded object and none the case's
# `remains` patterns allow. Fails when the fake wrote nothing.
case_leftovers() {
  local path re kept
  rm -f "$d/dump.txt"
  kill -USR1 "$fake_pid"
  for _ in $(seq 1 500); do [[ -f "$d/dump.txt" ]] && break; sleep 0.01; done
  left=()
  while IFS= read -r path; do
    [[ "$path" == */operations/* || "$path" == */operations ]] && continue
    grep -qxF "\"$path\": {" <(sed -n 's/^  \("[^"]*"\): .*/\1: {/p' "$d/seed.json") && continue
    kept=0
    while IFS= read -r re; do [[ -n "$re" && "$path" =~ $re ]] && kept=1; done <"$d/remains.txt"
    ((kept)) || left+=("$path")
  done < <(grep -v '^[][{} "]' "$d/dump.txt" 2>/dev/null)
  [[ -f "$d/dump.txt" ]]
}

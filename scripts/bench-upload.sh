#!/usr/bin/env bash
# scripts/bench-upload.sh [BUILD_DIR] [MIB] [ROUNDS]: uploads a file of MIB
# MiB (default 256) as a zentara_storage_bucket_object through the built
# provider_driver to the standalone fake cloud (fake_cloud_server --apis
# storage), ROUNDS times (default 3), and prints per round the wall time,
# the throughput and the driver's peak resident memory (the fake runs in a
# process of its own, so its copy of the bytes does not count).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
mib=${2:-256}
rounds=${3:-3}
driver=$build/provider_driver
fake=$build/fake_cloud_server
work=$(mktemp -d)
fake_pid=""
cleanup() {
  if [[ -n "$fake_pid" ]]; then kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$fake" --apis storage --ca-file "$work/ca.pem" >"$work/fake.out" 2>"$work/fake.err" &
fake_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(head -n 1 "$work/fake.out" 2>/dev/null || true)
  [[ -n "$port" ]] && break
  sleep 0.1
done
[[ "$port" =~ ^[0-9]+$ ]] || { echo "the fake cloud printed no port" >&2; exit 1; }

for v in $(env | sed -n 's/^\(ZENTARA_[A-Z_]*\)=.*/\1/p'); do unset "$v"; done
unset VZ_LOG
export SSL_CERT_FILE="$work/ca.pem" ZENTARA_OAUTH_ACCESS_TOKEN=bench-token ZENTARA_PROJECT=proj
export ZENTARA_STORAGE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/"
export ZENTARA_COMPUTE_CUSTOM_ENDPOINT="https://127.0.0.1:$port/compute/v1/"
# A request may take longer than the default 30 s on a loaded machine.
echo '{"request_timeout": "300s"}' >"$work/settings.json"

echo '{"name": "bench"}' >"$work/bucket.json"
"$driver" apply zentara_storage_bucket "$work/bucket.json" --state "$work/bucket.state" >/dev/null
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/media.bin"

echo "upload of $mib MiB, chunks of 16 MiB"
for round in $(seq 1 "$rounds"); do
  printf '{"bucket": "bench", "name": "media-%d.bin", "source": "%s"}\n' "$round" "$work/media.bin" >"$work/object.json"
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/rss" \
    "$driver" apply zentara_storage_bucket_object "$work/object.json" --state "$work/object-$round.state" \
    --settings "$work/settings.json" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v m="$mib" -v r="$(cat "$work/rss")" -v n="$round" \
    'BEGIN { t = e - s; printf "round %d: %.2f s, %.1f MiB/s, peak RSS of the driver %.1f MiB\n", n, t, m / t, r / 1024 }'
done

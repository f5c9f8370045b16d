#!/usr/bin/env bash
# What the services add to what they are sent, and what they refuse, through
# the provider driver against the standalone fake cloud serving each type's
# stand-in (`provider_driver routes TYPE`, as the sweep does): the values a
# service chooses itself reach the state and plan nothing, the children of a
# missing parent are refused, and the refusals surface as the type's errors.
#
#   service_behaviour_driver_test.sh DRIVER FAKE_CLOUD_SERVER
set -euo pipefail

source "$(dirname "$0")/driver_test_lib.sh"

export ZENTARA_OAUTH_ACCESS_TOKEN=driver-token
export ZENTARA_PROJECT=proj
export ZENTARA_REGION=us-central1
export SSL_CERT_FILE="$work/ca.pem"

# start TYPE [SEED.json]: a fresh fake cloud serving the type's stand-in.
start() {
  "$driver" routes "$1" >"$work/routes.json" || fail "no stand-in for $1"
  local seed=()
  [[ -n "${2:-}" ]] && seed=(--seed "$2")
  start_fake --routes "$work/routes.json" "${seed[@]}" --ca-file "$work/ca.pem" --polls 1 --dump "$work/dump.txt"
  mark_log
}
# drive COMMAND ARGS...: the driver's output in $out; fails the test when the driver fails.
drive() { out=$("$driver" "$@" --fake-cloud "https://127.0.0.1:$port/" --instant-clock 2>&1) || fail "$1 $2: $out"; }
# refused COMMAND ARGS...: the driver must fail; its output in $out.
refused() {
  if out=$("$driver" "$@" --fake-cloud "https://127.0.0.1:$port/" --instant-clock 2>&1); then fail "$1 $2 passed: $out"; fi
}
# config NAME JSON: writes $work/NAME.json.
config() { echo "$2" >"$work/$1.json"; }
# plan_empty TYPE CONFIG STATE
plan_empty() {
  drive plan "$1" "$work/$2.json" --state "$work/$3"
  expect '"empty":true' "$out" "a plan of $1 after the service's answer"
}
dump() {
  rm -f "$work/dump.txt"
  kill -USR1 "$fake_pid"
  for _ in $(seq 1 100); do [[ -f "$work/dump.txt" ]] && break; sleep 0.05; done
  cat "$work/dump.txt"
}

# ---- Uptime checks: an HTTP check without a port gets 80, or 443 with SSL.
type=zentara_monitoring_uptime_check_config
start $type
for ssl in "" '"use_ssl": true, '; do
  port_wanted=$([[ -n $ssl ]] && echo 443 || echo 80)
  config "u$port_wanted" "{\"display_name\": \"u\", \"timeout\": \"10s\", \"http_check\": [{$ssl\"path\": \"/\"}],
    \"monitored_resource\": [{\"type\": \"uptime_url\", \"labels\": {\"host\": \"h.test\", \"project_id\": \"proj\"}}]}"
  drive apply $type "$work/u$port_wanted.json" --state "$work/u$port_wanted.state"
  expect "\"http_check.0.port\":\"$port_wanted\"" "$out" "an uptime check ${ssl:+with SSL}"
  plan_empty $type "u$port_wanted" "u$port_wanted.state"
done
config u-tcp '{"display_name": "t", "timeout": "10s", "tcp_check": [{"port": 5432}],
  "monitored_resource": [{"type": "uptime_url", "labels": {"host": "h.test", "project_id": "proj"}}]}'
drive apply $type "$work/u-tcp.json" --state "$work/u-tcp.state"
if grep -qF '"http_check.' <<<"$out"; then fail "a TCP check got an HTTP check: $out"; fi

# ---- Task queues: the rate limits and retry policy the service chooses.
type=zentara_cloud_tasks_queue
start $type
config q '{"name": "q", "location": "us-central1", "rate_limits": [{"max_concurrent_dispatches": 3}]}'
drive apply $type "$work/q.json" --state "$work/q.state"
expect '"rate_limits.0.max_concurrent_dispatches":"3"' "$out" "the queue's own limit"
expect '"rate_limits.0.max_dispatches_per_second":"500"' "$out" "the service's dispatch rate"
expect '"rate_limits.0.max_burst_size":"100"' "$out" "the service's burst size"
expect '"retry_config.0.max_attempts":"100"' "$out" "the service's retry policy"
plan_empty $type q q.state

# ---- Subscriptions: the topic must exist; the ack deadline and the
# expiration policy are the service's.
type=zentara_pubsub_subscription
start $type
config s '{"name": "s", "topic": "projects/proj/topics/t"}'
refused apply $type "$work/s.json" --state "$work/s.state"
expect 'Error creating Subscription: its topic "projects/proj/topics/t" does not exist: Error 404' "$out" "a subscription on a missing topic"
echo '{"v1/projects/proj/topics/t": {"name": "projects/proj/topics/t"}}' >"$work/topic.json"
start $type "$work/topic.json"
drive apply $type "$work/s.json" --state "$work/s.state"
expect '"ack_deadline_seconds":"10"' "$out" "the service's ack deadline"
expect '"expiration_policy.0.ttl":"2678400s"' "$out" "the service's expiration policy"
plan_empty $type s s.state

# ---- HMAC keys: the service's times, the last change's moving on.
type=zentara_storage_hmac_key
start $type
config k '{"service_account_email": "sa@proj.iam.example.com"}'
drive apply $type "$work/k.json" --state "$work/k.state"
created=$(sed -n 's/.*"time_created":"\([^"]*\)".*/\1/p' <<<"$out")
updated=$(sed -n 's/.*"updated":"\([^"]*\)".*/\1/p' <<<"$out")
[[ "$created" =~ ^20[0-9-]+T[0-9:.]+Z$ && -n "$updated" ]] || fail "the key's times: $out"
config k2 '{"service_account_email": "sa@proj.iam.example.com", "state": "INACTIVE"}'
drive apply $type "$work/k2.json" --state "$work/k.state"
expect "\"time_created\":\"$created\"" "$out" "the key's creation time after a change"
if grep -qF "\"updated\":\"$updated\"" <<<"$out"; then fail "the key's change left its time: $out"; fi

# ---- Record sets: in the zones the zone type makes; a change deletes the
# set as it is held, or is refused.
start zentara_dns_record_set
drive apply zentara_dns_managed_zone <(echo '{"name": "z1", "dns_name": "example.com."}') --state "$work/z.state"
config rs '{"managed_zone": "z1", "name": "www.example.com.", "type": "A", "ttl": 300, "rrdatas": ["192.0.2.1"]}'
drive apply zentara_dns_record_set "$work/rs.json" --state "$work/rs.state"
expect '"id":"z1/www.example.com./A"' "$out" "a record set in a zone of the zone type"
config rs-missing '{"managed_zone": "z9", "name": "www.example.com.", "type": "A", "ttl": 300, "rrdatas": ["192.0.2.1"]}'
refused apply zentara_dns_record_set "$work/rs-missing.json" --state "$work/rs-missing.state"
expect 'Error retrieving record sets for "z9"' "$out" "a record set in a missing zone"
expect '404' "$out" "a record set in a missing zone"
# A second copy of the state goes stale when the first changes the TTL: its
# change names a set the zone no longer holds.
cp "$work/rs.state" "$work/rs-stale.state"
config rs600 '{"managed_zone": "z1", "name": "www.example.com.", "type": "A", "ttl": 600, "rrdatas": ["192.0.2.1"]}'
drive apply zentara_dns_record_set "$work/rs600.json" --state "$work/rs.state"
expect '"ttl":"600"' "$out" "the TTL change"
config rs900 '{"managed_zone": "z1", "name": "www.example.com.", "type": "A", "ttl": 900, "rrdatas": ["192.0.2.1"]}'
refused apply zentara_dns_record_set "$work/rs900.json" --state "$work/rs-stale.state"
expect 'Error changing DNS RecordSet' "$out" "a change that deletes a stale set"
expect '412' "$out" "a change that deletes a stale set"
expect '"ttl": 600' "$(dump)" "the zone after the refused change"

# ---- The zones and regions lookups list what their filter keeps.
cat >"$work/catalogue.json" <<'JSON'
{"compute/beta/projects/proj/zones/us-central1-a":
   {"name": "us-central1-a", "status": "UP", "region": "https://c.example/compute/v1/projects/proj/regions/us-central1"},
 "compute/beta/projects/proj/zones/us-central1-b":
   {"name": "us-central1-b", "status": "DOWN", "region": "https://c.example/compute/v1/projects/proj/regions/us-central1"},
 "compute/beta/projects/proj/zones/europe-west1-b":
   {"name": "europe-west1-b", "status": "UP", "region": "https://c.example/compute/v1/projects/proj/regions/europe-west1"},
 "compute/beta/projects/proj/regions/us-central1": {"name": "us-central1", "status": "UP"},
 "compute/beta/projects/proj/regions/europe-west1": {"name": "europe-west1", "status": "DOWN"}}
JSON
start data.zentara_compute_zones "$work/catalogue.json"
drive read zentara_compute_zones <(echo '{}')
expect '"names.#":"2","names.0":"us-central1-a","names.1":"us-central1-b"' "$out" "the zones of the provider's region"
drive read zentara_compute_zones <(echo '{"region": "us-central1", "status": "UP"}')
expect '"names.#":"1","names.0":"us-central1-a"' "$out" "the zones that are up"
drive read zentara_compute_zones <(echo '{"region": "europe-west1"}')
expect '"names.#":"1","names.0":"europe-west1-b"' "$out" "the zones of another region"
start data.zentara_compute_regions "$work/catalogue.json"
drive read zentara_compute_regions <(echo '{"status": "DOWN"}')
expect '"names.#":"1","names.0":"europe-west1"' "$out" "the regions that are down"
drive read zentara_compute_regions <(echo '{}')
expect '"names.#":"2"' "$out" "every region"

# ---- The public key of an asymmetric key's version, once its key is made.
cat >"$work/keys.json" <<'JSON'
{"v1/projects/proj/locations/global/keyRings/kr/cryptoKeys/sign":
   {"name": "projects/proj/locations/global/keyRings/kr/cryptoKeys/sign", "purpose": "ASYMMETRIC_SIGN"},
 "v1/projects/proj/locations/global/keyRings/kr/cryptoKeys/sign/cryptoKeyVersions/1":
   {"name": "projects/proj/locations/global/keyRings/kr/cryptoKeys/sign/cryptoKeyVersions/1",
    "state": "PENDING_GENERATION", "protectionLevel": "SOFTWARE", "algorithm": "EC_SIGN_P256_SHA256"}}
JSON
start data.zentara_kms_crypto_key_version "$work/keys.json"
drive read zentara_kms_crypto_key_version <(echo '{"crypto_key": "projects/proj/locations/global/keyRings/kr/cryptoKeys/sign"}')
expect '"public_key.0.algorithm":"EC_SIGN_P256_SHA256"' "$out" "the version's public key"
expect '"public_key.0.pem":"-----BEGIN PUBLIC KEY-----' "$out" "the version's public key"
[[ $(requests | grep -cF '/cryptoKeyVersions/1/publicKey"') == 2 ]] ||
  fail "the public key was not asked for again while its generation was pending: $(requests)"

# ---- Security policies: the rule of priority 0 (sent without one) is removed by it.
type=zentara_compute_security_policy
start $type
rule() { echo "{\"action\": \"deny(403)\", \"priority\": $1, \"match\": [{\"versioned_expr\": \"SRC_IPS_V1\", \"config\": [{\"src_ip_ranges\": [\"$2\"]}]}]}"; }
config p2 "{\"name\": \"p\", \"rule\": [$(rule 0 192.0.2.0/24), $(rule 1000 198.51.100.0/24)]}"
drive apply $type "$work/p2.json" --state "$work/p.state"
config p1 "{\"name\": \"p\", \"rule\": [$(rule 1000 198.51.100.0/24)]}"
mark_log
drive apply $type "$work/p1.json" --state "$work/p.state"
request securityPolicies.removeRule | grep -qF '"priority":"0"' || fail "no removeRule of priority 0: $(requests)"
expect '"rule.#":"1"' "$out" "the policy after the removal of its rule 0"
plan_empty $type p1 p.state

# ---- URL maps: a default redirect whose only member is false (it keeps the
# query) is still the map's default: it goes out, and the service, which
# refuses a map without a default, makes the map.
for type in zentara_compute_url_map zentara_compute_region_url_map; do
  start $type
  config m '{"name": "m", "default_url_redirect": [{"strip_query": false}]}'
  drive apply $type "$work/m.json" --state "$work/m-$type.state"
  expect '/urlMaps/m"' "$out" "a map whose default redirect keeps the query ($type)"
  expect '"defaultUrlRedirect":{"stripQuery":false}' "$(request urlMaps.create)" "its create ($type)"
  config m2 '{"name": "m", "default_url_redirect": [{"strip_query": true}]}'
  drive apply $type "$work/m2.json" --state "$work/m-$type.state"
  expect '/urlMaps/m"' "$out" "a map with a default redirect ($type)"
done

# ---- Secrets: one whose replication names neither kind (automatic false
# sends none) is refused; automatic replication is answered as the empty
# object it is, and reads back.
type=zentara_secret_manager_secret
start $type
config s0 '{"secret_id": "s", "replication": [{"automatic": false}]}'
refused apply $type "$work/s0.json" --state "$work/s.state"
expect 'a replication policy is required' "$out" "a secret without a replication kind"
config s1 '{"secret_id": "s", "replication": [{"automatic": true}]}'
drive apply $type "$work/s1.json" --state "$work/s.state"
expect '"replication.0.automatic":"true"' "$out" "a secret of automatic replication"
plan_empty $type s1 s.state

# ---- App versions: their full name; a version that deletes its service on
# destroy takes the service and its versions with it.
type=zentara_ambrin_standard_app_version
start $type
version() { echo "{\"service\": \"web\", \"version_id\": \"$1\", \"runtime\": \"python39\", $2
  \"entrypoint\": [{\"shell\": \"run\"}], \"deployment\": [{\"zip\": [{\"source_url\": \"https://s.test/app.zip\"}]}]}"; }
config v1 "$(version v1 "")"
drive apply $type "$work/v1.json" --state "$work/v1.state"
expect '"name":"apps/proj/services/web/versions/v1"' "$out" "a version's name"
plan_empty $type v1 v1.state
config v2 "$(version v2 '"delete_service_on_destroy": true,')"
drive apply $type "$work/v2.json" --state "$work/v2.state"
expect 'v1/apps/proj/services/web/versions/v1' "$(dump)" "the service's versions"
drive destroy $type --state "$work/v2.state"
request services.delete | grep -qF '"path":"/v1/apps/proj/services/web"' || fail "no delete of the service: $(requests)"
if grep -qF 'apps/proj/services/web' <<<"$(dump)"; then fail "the service or a version outlived its delete: $(dump)"; fi

# ---- Connectors and jobs: what the service reports of them.
type=zentara_vpc_access_connector
start $type
config c '{"name": "conn", "region": "us-central1", "network": "default", "ip_cidr_range": "10.8.0.0/28"}'
drive apply $type "$work/c.json" --state "$work/c.state"
expect '"state":"READY"' "$out" "the connector's state"
expect '"self_link":"projects/proj/locations/us-central1/connectors/conn"' "$out" "the connector's full name"
expect '"name":"conn"' "$out" "the connector's name"
plan_empty $type c c.state
type=zentara_stavrum_job
start $type
config j '{"job_id": "j1", "query": [{"query": "SELECT 1"}]}'
drive apply $type "$work/j.json" --state "$work/j.state"
expect '"job_type":"QUERY"' "$out" "the job's kind"
expect '"user_email":"caller@example.com"' "$out" "who ran the job"
plan_empty $type j j.state

# ---- Transfer configurations: one without a schedule runs on its data
# source's own, which the state takes; a configured schedule is still sent.
type=zentara_stavrum_data_transfer_config
start $type
transfer() { echo "{\"display_name\": \"t\", \"data_source_id\": \"scheduled_query\", \"destination_dataset_id\": \"d\",
  $1 \"params\": {\"query\": \"SELECT 1\"}}"; }
config t0 "$(transfer "")"
drive apply $type "$work/t0.json" --state "$work/t.state"
expect '"schedule":"every 24 hours"' "$out" "the data source's schedule"
plan_empty $type t0 t.state
mark_log
config t1 "$(transfer '"schedule": "every 6 hours",')"
drive apply $type "$work/t1.json" --state "$work/t.state"
requests | grep -F '"method":"PATCH"' | grep -F '"updateMask":"schedule"' | grep -qF '"schedule":"every 6 hours"' ||
  fail "no PATCH of the configured schedule: $(requests)"
plan_empty $type t1 t.state

# ---- Scheduler jobs: a retry policy gets the service's limits and waits for
# what it leaves out, which the state takes; what it configures is sent.
type=zentara_cloud_scheduler_job
start $type
job() { echo "{\"name\": \"$1\", \"schedule\": \"*/5 * * * *\", \"http_target\": [{\"uri\": \"https://h.test/\"}],
  \"retry_config\": [{\"retry_count\": 3 $2}]}"; }
config j0 "$(job j0 "")"
drive apply $type "$work/j0.json" --state "$work/j0.state"
expect '"retry_config.0.min_backoff_duration":"5s"' "$out" "the service's shortest wait"
expect '"retry_config.0.max_doublings":"5"' "$out" "the service's doublings"
plan_empty $type j0 j0.state
config j1 "$(job j1 ', "min_backoff_duration": "10s"')"
mark_log
drive apply $type "$work/j1.json" --state "$work/j1.state"
requests | grep -F '"method":"POST"' | grep -qF '"minBackoffDuration":"10s"' ||
  fail "no create with the configured wait: $(requests)"
expect '"retry_config.0.max_backoff_duration":"3600s"' "$out" "the service's longest wait"
plan_empty $type j1 j1.state

# ---- Scan configurations: a schedule without a time runs at once, and the
# service answers its next run's time, which the state takes.
type=zentara_security_scanner_scan_config
start $type
config sc '{"display_name": "scan", "starting_urls": ["https://app.test/"], "schedule": [{"interval_duration_days": 7}]}'
drive apply $type "$work/sc.json" --state "$work/sc.state"
expect '"schedule.0.schedule_time":"2024-01-03T03:04:05Z"' "$out" "the scan's next run"
plan_empty $type sc sc.state

# ---- Instance templates: a scheduling record that leaves automatic restart
# out restarts its machines, and the service answers the switch on; a false
# sent stays. A block that names only the maintenance the service answered
# (what a document made from the state holds) then plans nothing.
type=zentara_compute_instance_template
echo '{"projects/proj/global/images/i": {"name": "i", "status": "READY"}}' >"$work/image.json"
start $type "$work/image.json"
template() { echo "{\"name\": \"$1\", \"machine_type\": \"e2-small\",
  \"disk\": [{\"source_image\": \"projects/proj/global/images/i\"}] $2}"; }
config it0 "$(template it0 "")"
drive apply $type "$work/it0.json" --state "$work/it0.state"
expect '"scheduling.0.automatic_restart":"true"' "$out" "the service's automatic restart"
config it0-block "$(template it0 ', "scheduling": [{"on_host_maintenance": "MIGRATE"}]')"
plan_empty $type it0-block it0.state
config it1 "$(template it1 ', "scheduling": [{"automatic_restart": false}]')"
drive apply $type "$work/it1.json" --state "$work/it1.state"
expect '"scheduling.0.automatic_restart":"false"' "$out" "a template sent with automatic restart off"
plan_empty $type it1 it1.state

# ---- Clusters: one created without an autoscaling profile (no autoscaling
# block) runs the balanced one, which the state takes; a block without a
# profile then plans nothing, and a configured profile is sent and kept.
type=zentara_container_cluster
start $type
cluster() { echo "{\"name\": \"$1\", \"location\": \"us-central1-a\", \"initial_node_count\": 1 $2}"; }
config cl0 "$(cluster cl0 "")"
drive apply $type "$work/cl0.json" --state "$work/cl0.state"
expect '"cluster_autoscaling.0.autoscaling_profile":"BALANCED"' "$out" "the service's autoscaling profile"
config cl0-block "$(cluster cl0 ', "cluster_autoscaling": [{"enabled": false}]')"
plan_empty $type cl0-block cl0.state
config cl1 "$(cluster cl1 ', "cluster_autoscaling": [{"enabled": false, "autoscaling_profile": "OPTIMIZE_UTILIZATION"}]')"
drive apply $type "$work/cl1.json" --state "$work/cl1.state"
expect '"cluster_autoscaling.0.autoscaling_profile":"OPTIMIZE_UTILIZATION"' "$out" "a configured autoscaling profile"
plan_empty $type cl1 cl1.state

echo "ok"

// Planning a cluster that sets every block: two node pools, the node
// configuration, add-ons, autoscaling, maintenance, networking, security.
#include <benchmark/benchmark.h>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/vz/plan.h"
#include "platform/vz/resource_data.h"
#include "provider/clusters/node_config.h"
#include "provider/clusters/resource_container_cluster.h"

namespace provider::clusters {
namespace {

using nlohmann::json;
using namespace platform::vz;

std::string Scope(std::string_view path) {
  return platform::Sprintf("%s%s", platform::constants::OAuthScopePrefix, path);
}

json NodeConfigBlock(int i) {
  return {{{"machine_type", "zm1-standard-" + std::to_string(4 * (i + 1))},
           {"disk_size_gb", 100 + i},
           {"disk_type", "pd-ssd"},
           {"image_type", "VESSIK"},
           {"local_ssd_count", 1},
           {"min_cpu_platform", "Vuruder Gen 2"},
           {"service_account", "nodes@p.iam.zentaraserviceaccount.com"},
           {"preemptible", false},
           {"labels", {{"env", "prod"}, {"team", "infra"}, {"pool", std::to_string(i)}}},
           {"metadata", {{"disable-legacy-endpoints", "true"}}},
           {"tags", {"web", "internal"}},
           {"oauth_scopes", {"compute-ro", "storage-ro", Scope("logging.write"), Scope("monitoring")}},
           {"guest_accelerator", {{{"count", 1}, {"type", "zentara-accel-p4"}}}},
           {"taint", {{{"key", "dedicated"}, {"value", "gpu"}, {"effect", "NO_SCHEDULE"}}}},
           {"shielded_instance_config", {{{"enable_secure_boot", true}, {"enable_integrity_monitoring", true}}}},
           {"workload_metadata_config", {{{"node_metadata", "SECURE"}}}},
           {"sandbox_config", {{{"sandbox_type", "vessik"}}}},
           {"boot_disk_kms_key", "projects/p/locations/l/keyRings/r/cryptoKeys/k"}}};
}

json NodePool(int i) {
  return {{"name", "pool-" + std::to_string(i)},
          {"initial_node_count", 3},
          {"node_count", 3},
          {"version", "1.16.8-mivo.3"},
          {"max_pods_per_node", 64},
          {"node_locations", {"zo-vuruder1-b", "zo-vuruder1-c"}},
          {"autoscaling", {{{"min_node_count", 1}, {"max_node_count", 10}}}},
          {"management", {{{"auto_repair", true}, {"auto_upgrade", true}}}},
          {"upgrade_settings", {{{"max_surge", 1}, {"max_unavailable", 0}}}},
          {"node_config", NodeConfigBlock(i)}};
}

json FullCluster() {
  const std::string logging = platform::Sprintf("logging.%s/kubernetes", platform::constants::ServiceHostSuffix);
  const std::string monitoring = platform::Sprintf("monitoring.%s/kubernetes", platform::constants::ServiceHostSuffix);
  return {
      {"name", "prod-cluster"},
      {"location", "zo-vuruder1-a"},
      {"project", "p"},
      {"description", "production"},
      {"node_locations", {"zo-vuruder1-b", "zo-vuruder1-c"}},
      {"min_master_version", "1.16.8-mivo.3"},
      {"node_version", "1.16.8-mivo.3"},
      {"initial_node_count", 1},
      {"network", "projects/p/global/networks/vpc"},
      {"subnetwork", "projects/p/regions/zo-vuruder1/subnetworks/nodes"},
      {"logging_service", logging},
      {"monitoring_service", monitoring},
      {"enable_binary_authorization", true},
      {"enable_kubernetes_alpha", false},
      {"enable_brell", false},
      {"enable_legacy_abac", false},
      {"enable_shielded_nodes", true},
      {"enable_intranode_visibility", true},
      {"remove_default_node_pool", false},
      {"default_max_pods_per_node", 110},
      {"resource_labels", {{"env", "prod"}, {"cost-center", "42"}, {"owner", "infra"}}},
      {"addons_config",
       {{{"http_load_balancing", {{{"disabled", false}}}},
         {"horizontal_pod_autoscaling", {{{"disabled", false}}}},
         {"network_policy_config", {{{"disabled", false}}}},
         {"istio_config", {{{"disabled", false}, {"auth", "AUTH_MUTUAL_TLS"}}}},
         {"tessary_config", {{{"disabled", true}}}},
         {"dns_cache_config", {{{"enabled", true}}}},
         {"kesh_persistent_disk_csi_driver_config", {{{"enabled", true}}}}}}},
      {"cluster_autoscaling",
       {{{"enabled", true},
         {"autoscaling_profile", "OPTIMIZE_UTILIZATION"},
         {"resource_limits",
          {{{"resource_type", "cpu"}, {"minimum", 4}, {"maximum", 64}},
           {{"resource_type", "memory"}, {"minimum", 16}, {"maximum", 256}}}},
         {"auto_provisioning_defaults",
          {{{"oauth_scopes", {Scope("cloud-platform")}}, {"service_account", "auto@p.iam.zentaraserviceaccount.com"}}}}}}},
      {"authenticator_groups_config", {{{"security_group", "mivo-security-groups@example.com"}}}},
      {"maintenance_policy", {{{"daily_maintenance_window", {{{"start_time", "03:00"}}}}}}},
      {"master_auth",
       {{{"username", "admin"},
         {"password", "a-long-enough-password"},
         {"client_certificate_config", {{{"issue_client_certificate", false}}}}}}},
      {"master_authorized_networks_config",
       {{{"cidr_blocks",
          {{{"cidr_block", "10.0.0.0/8"}, {"display_name", "internal"}},
           {{"cidr_block", "192.168.0.0/16"}, {"display_name", "office"}},
           {{"cidr_block", "172.16.0.0/12"}, {"display_name", "vpn"}}}}}}},
      {"network_policy", {{{"enabled", true}, {"provider", "CALICO"}}}},
      {"pod_security_policy_config", {{{"enabled", true}}}},
      {"ip_allocation_policy", {{{"cluster_secondary_range_name", "pods"}, {"services_secondary_range_name", "services"}}}},
      {"private_cluster_config",
       {{{"enable_private_endpoint", false},
         {"enable_private_nodes", true},
         {"master_ipv4_cidr_block", "172.16.0.16/28"}}}},
      {"vertical_pod_autoscaling", {{{"enabled", true}}}},
      {"release_channel", {{{"channel", "REGULAR"}}}},
      {"workload_identity_config", {{{"identity_namespace", "p.svc.id.zentara.com"}}}},
      {"database_encryption", {{{"state", "ENCRYPTED"}, {"key_name", "projects/p/locations/l/keyRings/r/cryptoKeys/etcd"}}}},
      {"resource_usage_export_config",
       {{{"enable_network_egress_metering", true},
         {"enable_resource_consumption_metering", true},
         {"stavrum_destination", {{{"dataset_id", "usage"}}}}}}},
      {"node_config", NodeConfigBlock(9)},
      {"node_pool", {NodePool(0), NodePool(1)}},
  };
}

struct Fixture {
  std::shared_ptr<Resource> r = resourceContainerCluster();
  ResourceConfig config;
  InstanceState state;
  Fixture() {
    config = *MapToResourceConfig(r->schema, FullCluster());
    auto diff = Plan(*r, nullptr, config, Meta());
    if (!diff) return;
    auto d = ResourceData::Make(*r, nullptr, &*diff);
    // What the read adds to the configured values.
    (void)d->Set("endpoint", "203.0.113.7");
    (void)d->Set("master_version", "1.16.8-mivo.3");
    (void)d->Set("services_ipv4_cidr", "10.4.0.0/20");
    (void)d->Set("label_fingerprint", "a1b2c3");
    (void)d->Set("operation", "");
    (void)d->Set("instance_group_urls", json::array({"https://example/igm-1", "https://example/igm-2"}));
    d->SetId("projects/p/locations/zo-vuruder1-a/clusters/prod-cluster");
    state = d->State();
    state.meta["schema_version"] = "1";
  }
};

const Fixture& F() {
  static const Fixture f;
  return f;
}

void BM_PlanClusterCreate(benchmark::State& st) {
  const Fixture& f = F();
  for (auto _ : st) {
    auto d = Plan(*f.r, nullptr, f.config, Meta());
    if (!d) st.SkipWithError("plan failed");
    benchmark::DoNotOptimize(d);
  }
  st.SetLabel(std::to_string(f.state.attributes.size()) + " flat attributes");
}
BENCHMARK(BM_PlanClusterCreate)->Unit(benchmark::kMicrosecond);

void BM_PlanClusterNoChange(benchmark::State& st) {
  const Fixture& f = F();
  for (auto _ : st) {
    auto d = Plan(*f.r, &f.state, f.config, Meta());
    if (!d || !d->Empty()) st.SkipWithError("plan not empty");
  }
  st.SetLabel(std::to_string(f.state.attributes.size()) + " flat attributes");
}
BENCHMARK(BM_PlanClusterNoChange)->Unit(benchmark::kMicrosecond);

void BM_PlanClusterInPlaceChange(benchmark::State& st) {
  const Fixture& f = F();
  ResourceConfig changed = f.config;
  changed.value["resource_labels"]["env"] = "staging";
  changed.value["maintenance_policy"][0]["daily_maintenance_window"][0]["start_time"] = "04:00";
  for (auto _ : st) {
    auto d = Plan(*f.r, &f.state, changed, Meta());
    if (!d || d->Empty() || d->RequiresNew()) st.SkipWithError("not an in-place change");
  }
}
BENCHMARK(BM_PlanClusterInPlaceChange)->Unit(benchmark::kMicrosecond);

void BM_ExpandNodeConfig(benchmark::State& st) {
  const json value = NodeConfigBlock(0);
  for (auto _ : st) benchmark::DoNotOptimize(platform::rest::ToWire(expandNodeConfig(value)));
}
BENCHMARK(BM_ExpandNodeConfig)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace provider::clusters

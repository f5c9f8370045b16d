/*
 * Checks the node configuration code mostly through the cluster resource, so that schema defaults,
 * state functions and suppressors take part as they do in a real plan. Conversion tests compare
 * wire records, and plan tests apply one configuration and then plan another against the state it
 * left. The table cases pair inputs with an expected record, an expected kind of change or an
 * expected error text. A last test checks that the descriptions are shared objects and not equal
 * copies.
 */
#include "provider/clusters/node_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/constants.h"
#include "platform/format.h"
#include "provider/clusters/cluster_test_support.h"

namespace provider::clusters {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Joins prefix and path in the same way as the code under test, so expectations name scopes by
// their short path and do not repeat the prefix.
std::string Scope(std::string_view path) {
  return platform::Sprintf("%s%s", platform::constants::OAuthScopePrefix, path);
}

// Gives the smallest cluster configuration with extra keys laid over it. The update replaces whole
// top-level values and does not merge nested ones, so a node_config in extra is taken as it
// stands.
json ClusterConfig(json extra = json::object()) {
  json c = {{"name", "c1"}};
  c.update(extra);
  return c;
}

// The node configuration record a create of the cluster configuration sends.
json ExpandedNodeConfig(const json& config) {
  auto r = resourceContainerCluster();
  // Expanding planned data and not the raw JSON is what lets the "shielded defaults" case see
  // integrity monitoring as true: the default comes from the schema, not from the expansion.
  auto d = plannedCreate(*r, config);
  EXPECT_TRUE(d) << d.error().What();
  // EXPECT_TRUE does not stop the function, so this return keeps a failed plan from being
  // dereferenced. The null it gives then fails the caller's comparison as well.
  if (!d) return nullptr;
  return platform::rest::ToWire(expandNodeConfig(d->Get("node_config")));
}

TEST(NodeConfig, ExpandedRecord) {
  struct Case {
    const char* name;
    json nodeConfig;  // null: no block
    json want;
  };
  // The expected records list only what goes out, so zero values such as a false preemptible are
  // absent. The exception is the shielded block, whose two members are forced out even when false.
  // The accelerator count is expected as the text "1", while disk and SSD sizes stay numbers.
  const Case cases[] = {
      {"no block: the default scopes only",
       nullptr,
       {{"oauthScopes",
         {Scope("devstorage.read_only"), Scope("logging.write"), Scope("monitoring"), Scope("service.management.readonly"),
          Scope("servicecontrol"), Scope("trace.append")}}}},
      {"empty scopes are left out", {{{"machine_type", "zm1-standard-1"}, {"oauth_scopes", json::array()}}},
       {{"machineType", "zm1-standard-1"}}},
      {"a block without scopes asks for none", {{{"machine_type", "zm1-standard-1"}}}, {{"machineType", "zm1-standard-1"}}},
      {"accelerators of count 0 are not sent",
       {{{"guest_accelerator", {{{"count", 0}, {"type", "zentara-accel-k8"}}, {{"count", 1}, {"type", "zentara-accel-p4"}}}}}},
       {{"accelerators", {{{"acceleratorCount", "1"}, {"acceleratorType", "zentara-accel-p4"}}}}}},
      {"an alias is sent as its scope URL", {{{"oauth_scopes", {"compute-ro"}}}},
       {{"oauthScopes", {Scope("compute.readonly")}}}},
      {"an alias and its URL are one scope", {{{"oauth_scopes", {"storage-ro", Scope("devstorage.read_only")}}}},
       {{"oauthScopes", {Scope("devstorage.read_only")}}}},
      {"integrity monitoring false is sent as false",
       {{{"shielded_instance_config", {{{"enable_secure_boot", true}, {"enable_integrity_monitoring", false}}}}}},
       {{"shieldedInstanceConfig", {{"enableSecureBoot", true}, {"enableIntegrityMonitoring", false}}}}},
      {"shielded defaults", {{{"shielded_instance_config", {json::object()}}}},
       {{"shieldedInstanceConfig", {{"enableSecureBoot", false}, {"enableIntegrityMonitoring", true}}}}},
      {"every member",
       {{{"machine_type", "zm1-standard-4"},
         {"disk_size_gb", 100},
         {"disk_type", "pd-ssd"},
         {"local_ssd_count", 2},
         {"service_account", "sa@p.iam"},
         {"image_type", "VESSIK"},
         {"min_cpu_platform", "Vuruder Gen 2"},
         {"boot_disk_kms_key", "projects/p/locations/l/keyRings/r/cryptoKeys/k"},
         {"preemptible", true},
         {"metadata", {{"disable-legacy-endpoints", "true"}}},
         {"labels", {{"env", "dev"}}},
         {"tags", {"a", "b"}},
         {"taint", {{{"key", "k"}, {"value", "v"}, {"effect", "NO_SCHEDULE"}}}},
         {"workload_metadata_config", {{{"node_metadata", "SECURE"}}}},
         {"sandbox_config", {{{"sandbox_type", "vessik"}}}},
         {"oauth_scopes", {Scope("cloud-platform")}}}},
       {{"machineType", "zm1-standard-4"},
        {"diskSizeGb", 100},
        {"diskType", "pd-ssd"},
        {"localSsdCount", 2},
        {"serviceAccount", "sa@p.iam"},
        {"imageType", "VESSIK"},
        {"minCpuPlatform", "Vuruder Gen 2"},
        {"bootDiskKmsKey", "projects/p/locations/l/keyRings/r/cryptoKeys/k"},
        {"preemptible", true},
        {"metadata", {{"disable-legacy-endpoints", "true"}}},
        {"labels", {{"env", "dev"}}},
        {"tags", {"a", "b"}},
        {"taints", {{{"key", "k"}, {"value", "v"}, {"effect", "NO_SCHEDULE"}}}},
        {"workloadMetadataConfig", {{"nodeMetadata", "SECURE"}}},
        {"sandboxConfig", {{"sandboxType", "vessik"}}},
        {"oauthScopes", {Scope("cloud-platform")}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json config = ClusterConfig();
    // A null entry leaves node_config out of the configuration entirely, which differs from giving
    // an empty block: only the former yields the default scopes.
    if (!c.nodeConfig.is_null()) config["node_config"] = c.nodeConfig;
    EXPECT_EQ(ExpandedNodeConfig(config), c.want);
  }
}

// Covers both directions: the shape of a block made from a nearly empty record, then a round trip
// of a fuller record through stored state.
TEST(NodeConfig, FlattenedBlockFitsTheField) {
  NodeConfig bare;
  bare.MachineType = "zm1";
  Value flat = flattenNodeConfig(bare);
  ASSERT_EQ(flat.size(), 1u);
  // The key has to be absent, not present with an empty list, whereas the optional sub-blocks
  // below must be present as empty lists.
  EXPECT_FALSE(flat[0].contains("oauth_scopes"));
  EXPECT_EQ(flat[0]["shielded_instance_config"], json::array());
  EXPECT_EQ(flat[0]["workload_metadata_config"], json::array());
  EXPECT_EQ(flat[0]["sandbox_config"], json::array());
  EXPECT_EQ(flattenNodeConfig(std::nullopt), json::array());

  // What the API returns is stored under node_config and read back.
  NodeConfig full = expandNodeConfig(json::array({json::object()}));
  // Expanding an empty block leaves no scopes, so these two are the whole list. Both are already
  // full scope URLs, so the stored form should equal the form set here.
  full.OauthScopes = {Scope("compute.readonly"), Scope("monitoring")};
  full.Accelerators = {AcceleratorConfig{2, "zentara-accel-p4"}};
  full.ShieldedInstanceConfig.emplace().EnableIntegrityMonitoring = true;
  // The expansion at the end of the test forces both members out. The original record must do the
  // same, or its false EnableSecureBoot would be missing from one side of the wire comparison.
  full.ShieldedInstanceConfig->ForceSendFields = {"EnableSecureBoot", "EnableIntegrityMonitoring"};
  full.Labels = {{"env", "dev"}};
  auto r = resourceContainerCluster();
  auto d = plannedCreate(*r, ClusterConfig());
  ASSERT_TRUE(d);
  // The planned data was made without a node_config, so what the reads below find comes from this
  // Set.
  ASSERT_TRUE(d->Set("node_config", flattenNodeConfig(full)));
  EXPECT_EQ(d->Get("node_config.0.guest_accelerator.0.count"), 2);
  EXPECT_EQ(d->Get("node_config.0.shielded_instance_config.0.enable_integrity_monitoring"), true);
  EXPECT_THAT(d->Get("node_config.0.oauth_scopes"), Contains(Scope("monitoring")));
  // Wire forms are compared, not records, so the check covers what a request would carry.
  EXPECT_EQ(platform::rest::ToWire(expandNodeConfig(d->Get("node_config"))), platform::rest::ToWire(full));
}

// Gives each test its own harness. A fatal failure in SetUp keeps the test body from running, so
// the tests can use the optional without checking it.
class NodeConfigPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness = clusterHarness();
    ASSERT_TRUE(harness);
  }
  // Stores `stored` (through a create), then plans `configured`.
  platform::Result<platform::vz::InstanceDiff> PlanAfter(const json& stored, const json& configured) {
    // Clears what the previous table case left, so that Apply creates the cluster anew and does
    // not update the old one.
    harness->SetState(std::nullopt);
    auto applied = harness->Apply(stored);
    // Passes a failed create on as the plan's error, and the caller's ASSERT_TRUE(plan) then
    // reports it.
    if (!applied) return platform::Fail(applied.error());
    return harness->Plan(configured);
  }
  std::optional<platform::vz::Harness> harness;
};

// The list in the cluster's own node configuration block, or in that of a
// pool listed in the cluster.
json WithAccelerators(json list, bool inPool = false) {
  json block = {{"machine_type", "zm1-standard-1"}};
  // A null list leaves the field out, which is how the "nothing stored" case is made. The machine
  // type, and for a pool its name and node count, are the same on both sides, so the accelerators
  // are the only difference between two configurations.
  if (!list.is_null()) block["guest_accelerator"] = std::move(list);
  if (!inPool) return ClusterConfig({{"node_config", {block}}});
  return ClusterConfig({{"node_pool", {{{"name", "pool-a"}, {"node_count", 1}, {"node_config", {block}}}}}});
}

TEST_F(NodeConfigPlanTest, ZeroCountAcceleratorsAreNoChange) {
  // In these names the letter is the accelerator type and the digit the count, so b0 is the
  // zero-count entry that should vanish from the plan.
  const json a1 = {{"count", 1}, {"type", "a"}}, a2 = {{"count", 2}, {"type", "a"}};
  const json b0 = {{"count", 0}, {"type", "b"}}, c1 = {{"count", 1}, {"type", "c"}};
  struct Case {
    const char* name;
    json stored, configured;
    bool change;
  };
  // One-element lists are written with json::array because braces around a single json value may
  // be read as a copy of that value and not as a list. "Equal lengths" holds a zero-count entry
  // too, yet it is a change: c1 was dropped from the configuration.
  const Case cases[] = {
      {"zero count appended", json::array({a1}), {a1, b0}, false},
      {"zero count in front", json::array({a1}), {b0, a1}, false},
      {"count changed", json::array({a1}), {a2, b0}, true},
      {"nothing stored", nullptr, json::array({b0}), false},
      {"equal lengths", {a1, c1}, {a1, b0}, true},
  };
  // Runs the whole table twice, since the cluster's own block and a listed pool's block are
  // cleared under different flat keys.
  for (bool inPool : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(platform::Sprintf("%s%s", c.name, inPool ? ", in a listed pool" : ""));
      auto plan = PlanAfter(WithAccelerators(c.stored, inPool), WithAccelerators(c.configured, inPool));
      ASSERT_TRUE(plan) << plan.error().What();
      if (c.change) {
        // Expects a replacement and not merely some difference, because the accelerator list is
        // force-new.
        EXPECT_TRUE(plan->RequiresNew()) << platform::Sprintf("%v", changedKeys(*plan));
      } else {
        EXPECT_TRUE(plan->Empty()) << platform::Sprintf("%v", changedKeys(*plan));
      }
    }
  }
}

// Sets scopes in one or both of the places a cluster holds them. A null second argument leaves
// node_config out, so only the auto-provisioning scopes take part.
json WithScopes(json autoProvisioning, json nodeScopes = nullptr) {
  json c = ClusterConfig({{"cluster_autoscaling",
                     {{{"enabled", true}, {"auto_provisioning_defaults", {{{"oauth_scopes", autoProvisioning}}}}}}}});
  if (!nodeScopes.is_null()) c["node_config"] = {{{"oauth_scopes", nodeScopes}}};
  return c;
}

TEST_F(NodeConfigPlanTest, ScopesTheServerAddsAreNoChange) {
  const std::string mw = MonitoringWriteScope(), x = Scope("compute"), y = Scope("pubsub");
  struct Case {
    const char* name;
    json stored, configured;
    bool change;
  };
  // In the repeated case three scopes are stored against an expected set of two, so the change
  // stays. In the fourth case the auto-provisioning difference is suppressed by itself, while the
  // node scopes are one stored scope against an expected two (trace.append and monitoring-write),
  // so that field's change must survive.
  const Case cases[] = {
      {"monitoring-write added", WithScopes({mw, x}), WithScopes({x}), false},
      {"a repeated scope", WithScopes({mw, x, x}), WithScopes({x}), true},
      {"a scope added", WithScopes({x}), WithScopes({x, y}), true},
      {"node scopes change while the auto-provisioning lists differ by monitoring-write",
       WithScopes({mw, x}, {Scope("logging.write")}), WithScopes({x}, {Scope("trace.append")}), true},
      {"node scopes: monitoring-write added by the server", WithScopes({x}, {mw, y}), WithScopes({x}, {y}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = PlanAfter(c.stored, c.configured);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_EQ(!plan->Empty(), c.change) << platform::Sprintf("%v", changedKeys(*plan));
  }
  // The node configuration's scopes are force-new: their change replaces the cluster.
  auto plan = PlanAfter(WithScopes({mw, x}, {Scope("logging.write")}), WithScopes({x}, {Scope("trace.append")}));
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->RequiresNew());
  // The trailing dot asks for a key below the field, that is, a set element. Both sides hold one
  // scope, so the element count does not change and could not be the key that forces the
  // replacement.
  EXPECT_THAT(plan->RequiresNewKeys(), Contains(HasSubstr("node_config.0.oauth_scopes.")));
}

// Two spellings of one scope must collapse when stored, and planning with only the alias must then
// show no difference. The first part needs the canonical state form, the second that the alias is
// compared in that same form.
TEST_F(NodeConfigPlanTest, AliasAndScopeURLAreOneSetElement) {
  ASSERT_TRUE(harness->Apply(ClusterConfig({{"node_config", {{{"oauth_scopes", {"compute-ro", Scope("compute.readonly")}}}}}})));
  // The key ending in # holds the number of elements of the set.
  EXPECT_EQ(harness->Attr("node_config.0.oauth_scopes.#"), "1");
  EXPECT_THAT(harness->Get("node_config.0.oauth_scopes"), ElementsAre(Scope("compute.readonly")));
  auto plan = harness->Plan(ClusterConfig({{"node_config", {{{"oauth_scopes", {"compute-ro"}}}}}}));
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty()) << platform::Sprintf("%v", changedKeys(*plan));
}

TEST_F(NodeConfigPlanTest, OnlyTheImageTypeChangesInPlace) {
  const json stored = ClusterConfig({{"node_config", {{{"machine_type", "zm1"}, {"image_type", "VESSIK"}}}}});
  struct Case {
    const char* name;
    json block;
    bool replaces;
  };
  // Each case differs from the stored block in a single field, so the outcome can be put down to
  // that field. Leaving preemptible out means false by default, so setting it to true is a change.
  const Case cases[] = {
      {"image type", {{"machine_type", "zm1"}, {"image_type", "VESSIK_CONTAINERD"}}, false},
      {"machine type", {{"machine_type", "zm2"}, {"image_type", "VESSIK"}}, true},
      {"preemptible", {{"machine_type", "zm1"}, {"image_type", "VESSIK"}, {"preemptible", true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = PlanAfter(stored, ClusterConfig({{"node_config", {c.block}}}));
    ASSERT_TRUE(plan) << plan.error().What();
    // Without this check the image type case would also pass if its change were lost, since an
    // empty plan does not require a replacement either.
    EXPECT_FALSE(plan->Empty());
    EXPECT_EQ(plan->RequiresNew(), c.replaces) << platform::Sprintf("%v", changedKeys(*plan));
  }
}

TEST_F(NodeConfigPlanTest, Validation) {
  struct Case {
    const char* name;
    json config;
    std::string error;  // empty: valid
  };
  // Values sit right at the limits: 9 against a minimum of 10, -1 against 0, and a maximum node
  // count of 0 against 1. The valid case shows that a minimum node count of 0 is accepted.
  // Messages carry the full path with list indexes, so the last case also shows that a pool's
  // block is validated by the same rules.
  const Case cases[] = {
      {"disk of 9 GB", ClusterConfig({{"node_config", {{{"disk_size_gb", 9}}}}}),
       "expected node_config.0.disk_size_gb to be at least (10), got 9"},
      {"negative local SSDs", ClusterConfig({{"node_config", {{{"local_ssd_count", -1}}}}}),
       "expected node_config.0.local_ssd_count to be at least (0), got -1"},
      {"disk type is case-sensitive", ClusterConfig({{"node_config", {{{"disk_type", "PD-SSD"}}}}}),
       "expected node_config.0.disk_type to be one of"},
      {"taint effect", ClusterConfig({{"node_config", {{{"taint", {{{"key", "k"}, {"value", "v"}, {"effect", "NoSchedule"}}}}}}}}),
       "expected node_config.0.taint.0.effect to be one of"},
      {"pool of at most 0 nodes",
       ClusterConfig({{"node_pool", {{{"autoscaling", {{{"min_node_count", 0}, {"max_node_count", 0}}}}}}}}),
       "expected node_pool.0.autoscaling.0.max_node_count to be at least (1), got 0"},
      {"pool of at least 0 nodes",
       ClusterConfig({{"node_pool", {{{"autoscaling", {{{"min_node_count", 0}, {"max_node_count", 3}}}}}}}}), ""},
      {"pool node configuration",
       ClusterConfig({{"node_pool", {{{"node_config", {{{"disk_size_gb", 5}}}}}}}}),
       "expected node_pool.0.node_config.0.disk_size_gb to be at least (10), got 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Plans against no stored cluster, so each configuration is judged as a create.
    harness->SetState(std::nullopt);
    auto plan = harness->Plan(c.config);
    if (c.error.empty()) {
      EXPECT_TRUE(plan) << plan.error().What();
    } else {
      // This has to be the fatal form, because the next line reads the error, which a successful
      // plan does not have.
      ASSERT_FALSE(plan);
      EXPECT_THAT(plan.error().What(), HasSubstr(c.error));
    }
  }
}

// Compares block pointers, so two equal but separate descriptions would fail. The cluster object
// is held in a variable because the two references below point into its schema.
TEST(NodeConfig, DescriptionsAreSharedByReference) {
  auto cluster = resourceContainerCluster();
  const platform::vz::Schema& nodeConfig = cluster->schema.at("node_config");
  const platform::vz::Schema& nodePool = cluster->schema.at("node_pool");
  EXPECT_EQ(nodeConfig.block, schemaNodeConfig().block);
  EXPECT_EQ(nodePool.block, schemaNodePool());
  EXPECT_EQ(schemaNodePool()->at("node_config").block, schemaNodeConfig().block);
  // A second cluster resource must point at the same block as the first, which shows that building
  // a resource does not build the description again.
  EXPECT_EQ(resourceContainerCluster()->schema.at("node_config").block, nodeConfig.block);
  EXPECT_THAT(defaultOauthScopes(), Contains(Scope("trace.append")));
  EXPECT_EQ(MonitoringWriteScope(), Scope("monitoring.write"));
}

}  // namespace
}  // namespace provider::clusters

#include "provider/clusters/resource_container_cluster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/constants.h"
#include "platform/format.h"
#include "provider/clusters/cluster_test_support.h"

namespace provider::clusters {
namespace {

using nlohmann::json;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

json BasicClusterConfig(json extra = json::object()) {
  json c = {{"name", "c1"}};
  c.update(extra);
  return c;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) return out;
    start = nl + 1;
  }
}

class ClusterPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness = clusterHarness();
    ASSERT_TRUE(harness);
  }
  // Stores `stored` (through a create), then plans `configured`.
  platform::Result<platform::vz::InstanceDiff> PlanAfter(const json& stored, const json& configured) {
    harness->SetState(std::nullopt);
    auto applied = harness->Apply(stored);
    if (!applied) return platform::Fail(applied.error());
    return harness->Plan(configured);
  }
  // The validation errors of `config`, one a line (empty: valid).
  std::vector<std::string> Errors(const json& config) {
    harness->SetState(std::nullopt);
    auto plan = harness->Plan(config);
    if (plan) return {};
    return Lines(plan.error().Message());
  }
  std::optional<platform::vz::Harness> harness;
};

TEST_F(ClusterPlanTest, NameValidator) {
  struct Case {
    std::string name;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {std::string(40, 'a'), {}},
      {std::string(41, 'a'), {"\"name\" cannot be longer than 40 characters"}},
      {"Abc",
       {"\"name\" can only contain lowercase letters, numbers and hyphens", "\"name\" must start with a letter"}},
      {"abc-", {"\"name\" must end with a number or a letter"}},
      {"1abc", {"\"name\" must start with a letter"}},
      {"",
       {"\"name\" can only contain lowercase letters, numbers and hyphens", "\"name\" must start with a letter",
        "\"name\" must end with a number or a letter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Errors({{"name", c.name}}), ElementsAreArray(c.errors));
  }
}

json Recurring(const std::string& recurrence) {
  return BasicClusterConfig({{"maintenance_policy",
                         {{{"recurring_window",
                            {{{"start_time", "2020-01-01T09:00:00Z"},
                              {"end_time", "2020-01-01T17:00:00Z"},
                              {"recurrence", recurrence}}}}}}}});
}

json IpAllocation(json block) { return BasicClusterConfig({{"ip_allocation_policy", {std::move(block)}}}); }

json PrivateCluster(json block) { return BasicClusterConfig({{"private_cluster_config", {std::move(block)}}}); }

TEST_F(ClusterPlanTest, Suppressors) {
  const std::string weekly = "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU";
  const json bothOff = {{"enable_private_endpoint", false}, {"enable_private_nodes", false}};
  struct Case {
    const char* name;
    json stored, configured;
    bool change;
  };
  const Case cases[] = {
      {"recurrence: weekly to daily", Recurring(weekly), Recurring("FREQ=DAILY"), false},
      {"recurrence: daily to weekly", Recurring("FREQ=DAILY"), Recurring(weekly), true},
      {"recurrence: weekly to another daily rule", Recurring(weekly), Recurring("FREQ=DAILY;INTERVAL=1"), true},
      {"size matches the chosen range", IpAllocation({{"cluster_ipv4_cidr_block", "10.96.0.0/14"}}),
       IpAllocation({{"cluster_ipv4_cidr_block", "/14"}}), false},
      {"size without the slash", IpAllocation({{"services_ipv4_cidr_block", "10.96.0.0/14"}}),
       IpAllocation({{"services_ipv4_cidr_block", "14"}}), true},
      {"another size", IpAllocation({{"cluster_ipv4_cidr_block", "10.96.0.0/14"}}),
       IpAllocation({{"cluster_ipv4_cidr_block", "/16"}}), true},
      {"private cluster off is no block", BasicClusterConfig(), PrivateCluster(bothOff), false},
      {"private endpoint on", BasicClusterConfig(),
       PrivateCluster({{"enable_private_endpoint", true}, {"enable_private_nodes", false}}), true},
      {"private nodes on", BasicClusterConfig(),
       PrivateCluster({{"enable_private_endpoint", false},
                       {"enable_private_nodes", true},
                       {"master_ipv4_cidr_block", "172.16.0.0/28"}}),
       true},
      {"private nodes turned off", PrivateCluster({{"enable_private_endpoint", false},
                                                   {"enable_private_nodes", true},
                                                   {"master_ipv4_cidr_block", "172.16.0.0/28"}}),
       PrivateCluster({{"enable_private_endpoint", false},
                       {"enable_private_nodes", false},
                       {"master_ipv4_cidr_block", "172.16.0.0/28"}}),
       true},
      {"disabled pod security removed", BasicClusterConfig({{"pod_security_policy_config", {{{"enabled", false}}}}}),
       BasicClusterConfig(), false},
      {"enabled pod security removed", BasicClusterConfig({{"pod_security_policy_config", {{{"enabled", true}}}}}),
       BasicClusterConfig(), true},
      {"a policy off names a provider", BasicClusterConfig({{"network_policy", {{{"enabled", false}}}}}),
       BasicClusterConfig({{"network_policy", {{{"enabled", false}, {"provider", "CALICO"}}}}}), false},
      {"a policy on changes its provider",
       BasicClusterConfig({{"network_policy", {{{"enabled", true}, {"provider", "PROVIDER_UNSPECIFIED"}}}}}),
       BasicClusterConfig({{"network_policy", {{{"enabled", true}, {"provider", "CALICO"}}}}}), true},
      {"disabled vertical pod autoscaling removed",
       BasicClusterConfig({{"vertical_pod_autoscaling", {{{"enabled", false}}}}}), BasicClusterConfig(), false},
      {"enabled vertical pod autoscaling removed",
       BasicClusterConfig({{"vertical_pod_autoscaling", {{{"enabled", true}}}}}), BasicClusterConfig(), true},
      {"istio auth: default to empty",
       BasicClusterConfig({{"addons_config", {{{"istio_config", {{{"disabled", false}, {"auth", "AUTH_NONE"}}}}}}}}),
       BasicClusterConfig({{"addons_config", {{{"istio_config", {{{"disabled", false}}}}}}}}), false},
      {"istio auth: mutual TLS to empty",
       BasicClusterConfig({{"addons_config", {{{"istio_config", {{{"disabled", false}, {"auth", "AUTH_MUTUAL_TLS"}}}}}}}}),
       BasicClusterConfig({{"addons_config", {{{"istio_config", {{{"disabled", false}}}}}}}}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = PlanAfter(c.stored, c.configured);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_EQ(!plan->Empty(), c.change) << platform::Sprintf("%v", changedKeys(*plan));
  }
}

TEST_F(ClusterPlanTest, DefaultsStoredEmpty) {
  // The server answers a block without a channel or a provider with an
  // empty one; the configured default is no change.
  struct Case {
    const char* name;
    json applied;
    std::string key;
    json configured, changed;
  };
  const Case cases[] = {
      {"release channel", BasicClusterConfig({{"release_channel", {{{"channel", "RAPID"}}}}}), "release_channel.0.channel",
       BasicClusterConfig({{"release_channel", {{{"channel", "UNSPECIFIED"}}}}}),
       BasicClusterConfig({{"release_channel", {{{"channel", "STABLE"}}}}})},
      {"network policy provider", BasicClusterConfig({{"network_policy", {{{"enabled", true}, {"provider", "CALICO"}}}}}),
       "network_policy.0.provider", BasicClusterConfig({{"network_policy", {{{"enabled", true}}}}}),
       BasicClusterConfig({{"network_policy", {{{"enabled", true}, {"provider", "CALICO"}}}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness->SetState(std::nullopt);
    ASSERT_TRUE(harness->Apply(c.applied));
    platform::vz::InstanceState state = *harness->State();
    state.attributes[c.key] = "";
    harness->SetState(state);
    auto plan = harness->Plan(c.configured);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->Empty()) << platform::Sprintf("%v", changedKeys(*plan));
    auto other = harness->Plan(c.changed);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->Empty());
  }
}

TEST_F(ClusterPlanTest, PrivateNodesNeedAMasterRange) {
  struct Case {
    const char* name;
    json block;
    std::string error;  // empty: planned
  };
  const Case cases[] = {
      {"no range", {{"enable_private_endpoint", false}, {"enable_private_nodes", true}},
       "master_ipv4_cidr_block must be set if enable_private_nodes == true"},
      {"empty range",
       {{"enable_private_endpoint", false}, {"enable_private_nodes", true}, {"master_ipv4_cidr_block", ""}},
       "master_ipv4_cidr_block must be set if enable_private_nodes == true"},
      {"a /28", {{"enable_private_endpoint", true}, {"enable_private_nodes", true}, {"master_ipv4_cidr_block", "172.16.0.0/28"}},
       ""},
      {"a /27", {{"enable_private_endpoint", false}, {"enable_private_nodes", true}, {"master_ipv4_cidr_block", "172.16.0.0/27"}},
       "private_cluster_config.0.master_ipv4_cidr_block"},
      {"public nodes need none", {{"enable_private_endpoint", false}, {"enable_private_nodes", false}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness->SetState(std::nullopt);
    auto plan = harness->Plan(PrivateCluster(c.block));
    if (c.error.empty()) {
      EXPECT_TRUE(plan) << plan.error().What();
    } else {
      ASSERT_FALSE(plan);
      EXPECT_THAT(plan.error().Message(), HasSubstr(c.error));
    }
  }
}

TEST(ClusterCustomDiff, AMasterRangeNotYetKnownPasses) {
  // The range comes from another object's attribute, known only after apply.
  auto r = resourceContainerCluster();
  platform::vz::FlatMap old;
  platform::vz::Value prior = platform::vz::Value::object();
  platform::vz::InstanceDiff diff;
  diff.attributes["name"] = {"", "c1"};
  diff.attributes["private_cluster_config.#"] = {"", "1"};
  diff.attributes["private_cluster_config.0.enable_private_endpoint"] = {"", "false"};
  diff.attributes["private_cluster_config.0.enable_private_nodes"] = {"", "true"};
  diff.attributes["private_cluster_config.0.master_ipv4_cidr_block"] = platform::vz::ComputedAttr("", true);
  platform::vz::ResourceDiff view(&r->schema, "", &old, &prior, &diff);
  EXPECT_TRUE(containerClusterPrivateClusterConfigCustomDiff(view, platform::vz::Meta()));

  diff.attributes.erase("private_cluster_config.0.master_ipv4_cidr_block");
  platform::vz::ResourceDiff known(&r->schema, "", &old, &prior, &diff);
  auto st = containerClusterPrivateClusterConfigCustomDiff(known, platform::vz::Meta());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "master_ipv4_cidr_block must be set if enable_private_nodes == true");
}

TEST_F(ClusterPlanTest, RemovedFields) {
  const std::string subnetworkMessage =
      "This field is removed as of 3.0.0. Define an explicit zentara_compute_subnetwork and use subnetwork instead.";
  struct Case {
    json config;
    std::string error;
  };
  const Case cases[] = {
      {BasicClusterConfig({{"region", "zo-vuruder1"}}), "\"region\": [REMOVED] Use location instead"},
      {BasicClusterConfig({{"zone", "zo-vuruder1-a"}}), "\"zone\": [REMOVED] Use location instead"},
      {BasicClusterConfig({{"addons_config",
                       {{{"http_load_balancing", {{{"disabled", true}}}}, {"kubernetes_dashboard", {{{"disabled", true}}}}}}}}),
       "\"addons_config.0.kubernetes_dashboard\": [REMOVED] The Kubernetes Dashboard addon is removed for clusters on MIVO."},
      {IpAllocation({{"subnetwork_name", "s"}}), "\"ip_allocation_policy.0.subnetwork_name\": [REMOVED] " + subnetworkMessage},
      {IpAllocation({{"node_ipv4_cidr_block", "10.0.0.0/16"}}),
       "\"ip_allocation_policy.0.node_ipv4_cidr_block\": [REMOVED] " + subnetworkMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_THAT(Errors(c.config), ElementsAreArray({c.error}));
  }
}

TEST_F(ClusterPlanTest, FieldGroups) {
  const json daily = {{{"start_time", "03:00"}}};
  const json recurring = {
      {{"start_time", "2020-01-01T09:00:00Z"}, {"end_time", "2020-01-01T17:00:00Z"}, {"recurrence", "FREQ=DAILY"}}};
  const std::string windows = "maintenance_policy.0.daily_maintenance_window,maintenance_policy.0.recurring_window";
  const std::string addons =
      "addons_config.0.dns_cache_config,addons_config.0.horizontal_pod_autoscaling,addons_config.0.http_load_balancing,"
      "addons_config.0.istio_config,addons_config.0.kesh_persistent_disk_csi_driver_config,"
      "addons_config.0.network_policy_config,addons_config.0.tessary_config";
  struct Case {
    const char* name;
    json config;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"one window", BasicClusterConfig({{"maintenance_policy", {{{"daily_maintenance_window", daily}}}}}), {}},
      {"both windows",
       BasicClusterConfig({{"maintenance_policy", {{{"daily_maintenance_window", daily}, {"recurring_window", recurring}}}}}),
       {"\"maintenance_policy.0.daily_maintenance_window\": only one of `" + windows + "` can be specified, but `" +
            windows + "` were specified.",
        "\"maintenance_policy.0.recurring_window\": only one of `" + windows + "` can be specified, but `" + windows +
            "` were specified."}},
      {"no window", BasicClusterConfig({{"maintenance_policy", {json::object()}}}),
       {"\"maintenance_policy.0.daily_maintenance_window\": one of `" + windows + "` must be specified",
        "\"maintenance_policy.0.recurring_window\": one of `" + windows + "` must be specified"}},
      {"an add-on", BasicClusterConfig({{"addons_config", {{{"dns_cache_config", {{{"enabled", true}}}}}}}}), {}},
      {"no add-on", BasicClusterConfig({{"addons_config", {json::object()}}}),
       std::vector<std::string>(7, "")},  // one per add-on field, checked below
      {"master auth without credentials", BasicClusterConfig({{"master_auth", {json::object()}}}),
       std::vector<std::string>(3, "")},
      {"master auth with a user", BasicClusterConfig({{"master_auth", {{{"username", "admin"}, {"password", "pw"}}}}}), {}},
      {"cluster range and allocation policy",
       BasicClusterConfig({{"cluster_ipv4_cidr", "10.0.0.0/14"}, {"ip_allocation_policy", {json::object()}}}),
       {"\"cluster_ipv4_cidr\": conflicts with ip_allocation_policy",
        "\"ip_allocation_policy\": conflicts with cluster_ipv4_cidr"}},
      {"a block and a range name",
       IpAllocation({{"cluster_ipv4_cidr_block", "/14"}, {"services_secondary_range_name", "services"}}),
       {"\"ip_allocation_policy.0.cluster_ipv4_cidr_block\": conflicts with ip_allocation_policy.0.services_secondary_range_name",
        "\"ip_allocation_policy.0.services_secondary_range_name\": conflicts with "
        "ip_allocation_policy.0.cluster_ipv4_cidr_block"}},
      {"range names only", IpAllocation({{"cluster_secondary_range_name", "pods"}, {"services_secondary_range_name", "svc"}}),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got = Errors(c.config);
    if (!c.errors.empty() && c.errors.front().empty()) {
      ASSERT_EQ(got.size(), c.errors.size()) << platform::Sprintf("%v", got);
      for (const std::string& e : got) EXPECT_THAT(e, HasSubstr("must be specified"));
    } else {
      EXPECT_THAT(got, ElementsAreArray(c.errors));
    }
  }
  EXPECT_THAT(Errors(BasicClusterConfig({{"addons_config", {json::object()}}})),
              ::testing::Contains("\"addons_config.0.tessary_config\": one of `" + addons + "` must be specified"));
}

TEST_F(ClusterPlanTest, EnumerationsAreCaseSensitive) {
  const std::string logging = platform::Sprintf("logging.%s", platform::constants::ServiceHostSuffix);
  struct Case {
    const char* name;
    json config;
    std::string key;  // empty: valid
  };
  const Case cases[] = {
      {"logging service", BasicClusterConfig({{"logging_service", logging}}), ""},
      {"logging to kubernetes", BasicClusterConfig({{"logging_service", logging + "/kubernetes"}}), ""},
      {"no logging", BasicClusterConfig({{"monitoring_service", "none"}}), ""},
      {"logging in capitals", BasicClusterConfig({{"logging_service", "NONE"}}), "logging_service"},
      {"network policy provider", BasicClusterConfig({{"network_policy", {{{"enabled", true}, {"provider", "calico"}}}}}),
       "network_policy.0.provider"},
      {"release channel", BasicClusterConfig({{"release_channel", {{{"channel", "rapid"}}}}}), "release_channel.0.channel"},
      {"database encryption", BasicClusterConfig({{"database_encryption", {{{"state", "encrypted"}}}}}),
       "database_encryption.0.state"},
      {"autoscaling profile",
       BasicClusterConfig({{"cluster_autoscaling", {{{"enabled", false}, {"autoscaling_profile", "balanced"}}}}}),
       "cluster_autoscaling.0.autoscaling_profile"},
      {"istio auth", BasicClusterConfig({{"addons_config", {{{"istio_config", {{{"disabled", false}, {"auth", "auth_none"}}}}}}}}),
       "addons_config.0.istio_config.0.auth"},
      {"sandbox type", BasicClusterConfig({{"node_config", {{{"sandbox_config", {{{"sandbox_type", "Vessik"}}}}}}}}),
       "node_config.0.sandbox_config.0.sandbox_type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got = Errors(c.config);
    if (c.key.empty()) {
      EXPECT_TRUE(got.empty()) << platform::Sprintf("%v", got);
    } else {
      ASSERT_EQ(got.size(), 1u) << platform::Sprintf("%v", got);
      EXPECT_THAT(got[0], StartsWith("expected " + c.key + " to be one of"));
    }
  }
}

TEST_F(ClusterPlanTest, PrivateRangesAndNetworkLinks) {
  struct Case {
    const char* name;
    json config;
    bool valid;
  };
  const Case cases[] = {
      {"private cluster range", BasicClusterConfig({{"cluster_ipv4_cidr", "10.96.0.0/14"}}), true},
      {"public cluster range", BasicClusterConfig({{"cluster_ipv4_cidr", "8.8.0.0/16"}}), false},
      {"empty cluster range", BasicClusterConfig({{"cluster_ipv4_cidr", ""}}), true},
      {"authorized network of any size", BasicClusterConfig({{"master_authorized_networks_config",
                                                         {{{"cidr_blocks", {{{"cidr_block", "0.0.0.0/0"}}}}}}}}),
       true},
      {"authorized network not a range", BasicClusterConfig({{"master_authorized_networks_config",
                                                         {{{"cidr_blocks", {{{"cidr_block", "10.0.0.1"}}}}}}}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Errors(c.config).empty(), c.valid);
  }
  // A network given by name matches the link the server stores.
  auto plan = PlanAfter(BasicClusterConfig({{"network", "projects/p/global/networks/default"}}), BasicClusterConfig());
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty()) << platform::Sprintf("%v", changedKeys(*plan));
}

TEST(ContainerCluster, ResourceSettings) {
  auto r = resourceContainerCluster();
  EXPECT_EQ(r->schema_version, 1);
  EXPECT_EQ(r->Timeout("create"), std::chrono::minutes(40));
  EXPECT_EQ(r->Timeout("read"), std::chrono::minutes(20));
  EXPECT_EQ(r->Timeout("update"), std::chrono::minutes(60));
  EXPECT_EQ(r->Timeout("delete"), std::chrono::minutes(40));
  EXPECT_TRUE(r->schema.at("master_auth").block->at("password").sensitive);
  EXPECT_TRUE(r->schema.at("master_auth").block->at("client_key").sensitive);
}

}  // namespace
}  // namespace provider::clusters

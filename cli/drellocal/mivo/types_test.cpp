#include "cli/drellocal/mivo/types.h"

#include <gtest/gtest.h>

#include "cli/generic/objects.h"
#include "cli/pkg/objdiff/objdiff.h"

namespace cli::drellocal::mivo {
namespace {

using json = nlohmann::json;

TEST(Records, WireFormLeavesOutEmptyValues) {
  NodePool np;
  np.Name = "pool";
  np.InitialNodeCount = 0;
  np.Autoscaling = NodePoolAutoscaling{};  // present, all empty
  np.Config = NodeConfig{};
  np.Config->Metadata = {{"k", "v"}};
  np.Config->Tags = {"a"};
  np.Config->DiskSizeGb = 10;
  EXPECT_EQ(ToWire(np), (json{{"name", "pool"},
                              {"autoscaling", json::object()},
                              {"config", {{"metadata", {{"k", "v"}}}, {"tags", {"a"}}, {"diskSizeGb", 10}}}}));
  // Printing follows the field names.
  EXPECT_EQ(platform::Sprintf("%+v", WorkloadMetadataConfig{"SECURE"}), "{NodeMetadata:SECURE}");
  EXPECT_EQ(platform::Sprintf("%v", NodePoolAutoscaling{true, 1, 2}), "{true 1 2}");
}

TEST(Records, DecodingTheAPIsAnswer) {
  json answer = {{"name", "pool"},
                 {"initialNodeCount", 3},
                 {"podIpv4CidrSize", "24"},  // 64-bit integers may come as text
                 {"autoscaling", nullptr},
                 {"management", json::object()},
                 {"config", {{"oauthScopes", {"b", "a"}}, {"shieldedInstanceConfig", {{"enableSecureBoot", true}}}}},
                 {"conditions", {{{"code", "X"}, {"message", "m"}}}},
                 {"someNewField", {{"x", 1}}}};
  auto np = FromWire<NodePool>(answer);
  ASSERT_TRUE(np) << np.error().Message();
  EXPECT_EQ(np->InitialNodeCount, 3);
  EXPECT_EQ(np->PodIpv4CidrSize, 24);
  EXPECT_FALSE(np->Autoscaling);
  EXPECT_TRUE(np->Management);
  EXPECT_EQ(np->Config->OauthScopes, (std::vector<std::string>{"b", "a"}));
  ASSERT_TRUE(np->Config->ShieldedInstanceConfig);
  EXPECT_FALSE(np->Config->ShieldedInstanceConfig->EnableIntegrityMonitoring);
  EXPECT_EQ(np->Conditions, (std::vector<StatusCondition>{{"X", "m"}}));

  struct Case {
    json answer;
    std::string want;
  } bad[] = {
      {{{"name", 3}}, "cannot decode name: want string, got integer"},
      {{{"config", {{"tags", {"a", 1}}}}}, "cannot decode config.tags[1]: want string, got integer"},
      {{{"initialNodeCount", "three"}}, "cannot decode initialNodeCount: want integer, got string"},
      {{{"autoscaling", {{"enabled", "yes"}}}}, "cannot decode autoscaling.enabled: want bool, got string"},
      {json::array(), "cannot decode value: want map, got list"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.want);
    auto got = FromWire<NodePool>(c.answer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(Records, CloneAndCompareThroughTheFieldNames) {
  NodePool a;
  a.Name = "pool";
  a.Config = NodeConfig{};
  a.Config->WorkloadMetadataConfig = WorkloadMetadataConfig{"SECURE"};
  NodePool b;
  generic::JSONClone(a, b);
  EXPECT_EQ(a, b);
  b.Config->WorkloadMetadataConfig->NodeMetadata = "EXPOSE";
  b.UpgradeSettings = UpgradeSettings{1, 0};
  auto changes = objdiff::CompareObjects(a, b);
  ASSERT_TRUE(changes) << changes.error().Message();
  EXPECT_EQ(*changes, (objdiff::Changes{
                          {"Config.WorkloadMetadataConfig.NodeMetadata",
                           {"Config.WorkloadMetadataConfig.NodeMetadata", "SECURE", "EXPOSE"}},
                          {"UpgradeSettings", {"UpgradeSettings", "<nil>", "{1 0}"}},
                      }));
}

}  // namespace
}  // namespace cli::drellocal::mivo

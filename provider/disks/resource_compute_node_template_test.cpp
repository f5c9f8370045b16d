#include "provider/disks/resource_compute_node_template.h"

#include <gtest/gtest.h>

#include "provider/core/self_link_helpers.h"
#include "provider/disks/disk_test_support.h"

namespace provider::disks {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;

TEST(NodeTemplate, SendsTheFlexibilityAndRegionAndRefusesBothShapes) {
  core::EngineFixture f;
  ASSERT_TRUE(disktest::StartDisk(f, kComputeNodeTemplate));
  EXPECT_FALSE(f.h->Plan({{"name", "t"}, {"node_type", "n1-node"}, {"node_type_flexibility", {{{"cpus", "96"}}}}}));
  EXPECT_FALSE(f.h->Plan({{"name", "t"}, {"node_type_flexibility", {json::object()}}}));
  auto nameless = f.h->Plan({{"node_type", "n1-node"}});
  ASSERT_FALSE(nameless) << "a template is found by its name alone";
  EXPECT_EQ(nameless.error().Message(), "\"name\": required field is not set");
  EXPECT_TRUE(f.cloud->Requests().empty());

  const json cfg = {{"name", "t"}, {"region", "north1"}, {"node_type_flexibility", {{{"cpus", "96"}}}}};
  auto applied = f.h->Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  const json sent = f.Sent("nodeTemplates.create");
  EXPECT_EQ(sent["nodeTypeFlexibility"], (json{{"cpus", "96"}}));
  EXPECT_EQ(sent["region"], "projects/p/global/regions/north1");
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/north1/nodeTemplates/t");
  const std::string path = "compute/v1/projects/p/regions/north1/nodeTemplates/t";
  json stored = *f.cloud->Resource(path);
  stored["nodeTypeFlexibility"]["localSsd"] = "GB_375";
  stored["serverBinding"] = {{"type", "RESTART_NODE_ON_ANY_SERVER"}};
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("region"), "north1");
  auto again = f.h->Plan(cfg);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
  json changed = cfg;
  changed["description"] = "other";
  auto replace = f.h->Plan(changed);
  ASSERT_TRUE(replace);
  EXPECT_TRUE(replace->RequiresNew());
}

class NodeGroup : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(disktest::StartDisk(f, kComputeNodeGroup)); }
  core::EngineFixture f;
};

TEST_F(NodeGroup, CreateCarriesTheSizeTwiceAndOnlyATemplateChangeIsInPlace) {
  const json cfg = {{"name", "g"}, {"zone", "north1-b"}, {"node_template", "t"}, {"size", 3},
                    {"autoscaling_policy", {{{"mode", "ON"}, {"max_nodes", 5}}}}};
  json nameless = cfg;
  nameless.erase("name");
  EXPECT_FALSE(f.h->Plan(nameless)) << "a group is found by its name alone";
  EXPECT_TRUE(f.cloud->Requests().empty());
  auto applied = f.h->Apply(cfg);
  ASSERT_TRUE(applied) << applied.error().Message();
  auto creates = f.Calls("nodeGroups.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].query.find("initialNodeCount")->second, "3");
  const json sent = json::parse(creates[0].body);
  EXPECT_EQ(sent["size"], 3);
  EXPECT_EQ(sent["nodeTemplate"], "projects/p/regions/north1/nodeTemplates/t");
  EXPECT_EQ(sent["zone"], "projects/p/global/zones/north1-b");
  EXPECT_EQ(sent["autoscalingPolicy"], (json{{"mode", "ON"}, {"maxNodes", 5}}));
  EXPECT_EQ(f.h->Attr("zone"), "north1-b");
  auto again = f.h->Plan(cfg);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  f.cloud->ClearRequests();
  json moved = cfg;
  moved["node_template"] = "t2";
  ASSERT_TRUE(f.h->Apply(moved));
  std::vector<std::string> writes;
  for (const std::string& m : f.Methods())
    if (m != "operations.get" && m != "nodeGroups.get") writes.push_back(m);
  EXPECT_EQ(writes, (std::vector<std::string>{"nodeGroups.setNodeTemplate"}));
  EXPECT_EQ(f.Sent("nodeGroups.setNodeTemplate"), (json{{"nodeTemplate", "projects/p/regions/north1/nodeTemplates/t2"}}));

  f.cloud->Script({.method = "nodeGroups.setNodeTemplate"}, Answer::Error(400, "busy", "invalid"));
  json third = cfg;
  third["node_template"] = "t3";
  EXPECT_FALSE(f.h->Apply(third));
  EXPECT_EQ(core::GetResourceNameFromSelfLink(f.h->Attr("node_template")), "t2") << "the old value is kept";

  json bigger = moved;
  bigger["size"] = 4;
  auto replace = f.h->Plan(bigger);
  ASSERT_TRUE(replace);
  EXPECT_TRUE(replace->RequiresNew());
}

TEST_F(NodeGroup, ASizeOfZeroIsSentAndImportsTakeTheDefaults) {
  ASSERT_TRUE(f.h->Apply({{"name", "empty"}, {"node_template", "t"}, {"size", 0},
                          {"autoscaling_policy", {{{"mode", "ON"}, {"min_nodes", 0}, {"max_nodes", 2}}}}}));
  EXPECT_EQ(f.Sent("nodeGroups.create")["size"], 0);
  EXPECT_EQ(f.Sent("nodeGroups.create")["autoscalingPolicy"], (json{{"mode", "ON"}, {"maxNodes", 2}}))
      << "a minimum of 0 is left out";
  EXPECT_EQ(f.Calls("nodeGroups.create").at(0).query.find("initialNodeCount")->second, "0");
  f.cloud->Put("compute/v1/projects/o/zones/z2/nodeGroups/g2", {{"name", "g2"}});
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"projects/o/zones/z2/nodeGroups/g2", "projects/o/zones/z2/nodeGroups/g2"},
      {"o/z2/g2", "projects/o/zones/z2/nodeGroups/g2"},
      {"north1-a/empty", "projects/p/zones/north1-a/nodeGroups/empty"},
      {"empty", "projects/p/zones/north1-a/nodeGroups/empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(f.h->Import(c.id));
    ASSERT_TRUE(f.h->Exists());
    EXPECT_EQ(f.h->State()->id, c.want);
  }
}

}  // namespace
}  // namespace provider::disks

// The plan step of zentara_lorrix_instance: block counts, repeated ids, and
// stored clusters kept at their positions.
#include "provider/databases/resource_lorrix_instance.h"

#include <gtest/gtest.h>

#include "provider/databases/lorrix_test_support.h"

namespace provider::databases {
namespace {

using namespace lorrixtest;
using platform::vz::Value;

TEST_F(LorrixInstanceTest, PlanRefusesTooFewTooManyAndRepeatedClusters) {
  std::vector<Value> five;
  for (const char* id : {"a", "b", "c", "d", "e"}) five.push_back(Block(id, "z1"));
  // Four is the largest count allowed, so this list tests the limit from the inside and `five`
  // from the outside.
  std::vector<Value> four(five.begin(), five.end() - 1);
  struct Case {
    const char* name;
    Value config;
    std::string error;  // empty: planned
  } cases[] = {
      {"no block", {{"name", "i"}},
       "config is invalid: Too few cluster blocks: Should have at least 1 \"cluster\" block"},
      {"five", Instance("i", five),
       "config is invalid: Too many cluster blocks: No more than 4 \"cluster\" blocks are allowed"},
      {"four", Instance("i", four), ""},
      {"a twice", Instance("i", {Block("a", "z1"), Block("a", "z2")}),
       "config is invalid: cluster_id \"a\" is given in more than one \"cluster\" block"},
  };
  for (const Case& c : cases) {
    auto plan = h->Plan(c.config);
    if (c.error.empty()) {
      EXPECT_TRUE(plan) << c.name << ": " << plan.error().What();
    } else {
      ASSERT_FALSE(plan) << c.name;
      EXPECT_EQ(plan.error().What(), c.error) << c.name;
    }
  }
  // The refusals, like the accepted plan, are decided without asking the service.
  EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(LorrixInstanceTest, PlanKeepsStoredClustersAtTheirPositions) {
  // Slots 0, 1 and 2 are stored as a, b and c, all with 3 nodes.
  ASSERT_TRUE(Create(Instance("i", {Block("a", "za", 3), Block("b", "zb", 3), Block("c", "zc", 3)})));
  struct Case {
    const char* name;
    // Each case moves c to the front and puts the new d last, so configured positions and stored
    // slots differ for every block.
    std::vector<Value> blocks;  // configured c, a, d in some form
    std::vector<std::string> replacing;
  } cases[] = {
      {"order only", {Block("c", "zc", 3), Block("a", "za", 3), Block("d", "zd")}, {}},
      {"a's zone", {Block("c", "zc", 3), Block("a", "zz", 3), Block("d", "zd")}, {"cluster.0.zone"}},
      {"c's storage", {With(Block("c", "zc", 3), "storage_type", "HDD"), Block("a", "za", 3), Block("d", "zd")},
       {"cluster.2.storage_type"}},
      {"d's storage", {Block("c", "zc", 3), Block("a", "za", 3), With(Block("d", "zd"), "storage_type", "HDD")}, {}},
      {"a's nodes", {Block("c", "zc", 3), Block("a", "za", 7), Block("d", "zd")}, {}},
  };
  for (const Case& c : cases) {
    auto plan = h->Plan(Instance("i", c.blocks));
    ASSERT_TRUE(plan) << c.name << ": " << plan.error().What();
    // The keys name the stored slot, not the configured position: a is configured second, yet its
    // zone is reported as cluster.0.zone. A different storage type on d replaces nothing, because
    // d is a new cluster in b's old slot.
    EXPECT_EQ(plan->RequiresNewKeys(), c.replacing) << c.name;
    // The slot checks below apply only to plans that update in place.
    if (!c.replacing.empty()) continue;
    // a and c keep slots 0 and 2; d takes b's slot.
    auto& attrs = plan->attributes;
    // The plan lists only attributes that change, so a missing key means that slot 0 still holds
    // a.
    EXPECT_FALSE(attrs.contains("cluster.0.cluster_id")) << c.name;
    ASSERT_TRUE(attrs.contains("cluster.1.cluster_id")) << c.name;
    EXPECT_EQ(attrs.at("cluster.1.cluster_id").old_value, "b") << c.name;
    EXPECT_EQ(attrs.at("cluster.1.cluster_id").new_value, "d") << c.name;
    EXPECT_FALSE(attrs.contains("cluster.2.cluster_id")) << c.name;
    // d's count is the service's, not b's.
    ASSERT_TRUE(attrs.contains("cluster.1.num_nodes")) << c.name;
    // Taking over b's 3 would look harmless here, but it would fix a count that the configuration
    // leaves to the service.
    EXPECT_TRUE(attrs.at("cluster.1.num_nodes").new_computed) << c.name;
  }
}

TEST_F(LorrixInstanceTest, PlanOfReorderedBlocksIsEmpty) {
  // The counts differ on purpose: with equal ones, a count carried over to the wrong cluster would
  // go unnoticed.
  ASSERT_TRUE(Create(Instance("i", {Block("a", "za", 3), Block("b", "zb", 5)})));
  // With the counts given, and without them (the plan carried b's count over
  // to a's position before the blocks were put back).
  for (const auto& blocks : {std::vector<Value>{Block("b", "zb", 5), Block("a", "za", 3)},
                             std::vector<Value>{Block("b", "zb"), Block("a", "za")}}) {
    // The first list swaps blocks with their counts. In the second, a must get back 3 and b 5 from
    // the stored clusters, or the plan would show two resizes.
    auto plan = h->Plan(Instance("i", blocks));
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty()) << "changes: " << plan->attributes.size() << " first "
                               << (plan->attributes.empty() ? "" : plan->attributes.begin()->first);
  }
  // Repeated ids are refused for an existing instance too, before any block is matched to a slot;
  // a second a would find its slot taken.
  auto plan = h->Plan(Instance("i", {Block("a", "za", 3), Block("a", "zb", 5)}));
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().What(), "config is invalid: cluster_id \"a\" is given in more than one \"cluster\" block");
}

}  // namespace
}  // namespace provider::databases

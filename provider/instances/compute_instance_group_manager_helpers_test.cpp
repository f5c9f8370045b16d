/*
 * Checks the converters for versions, update policies and stateful disks by passing literal JSON
 * blocks and records through them and comparing the results with exact JSON. Most tests walk a
 * table of cases, and a failing row prints its label or its input. Expanding and flattening are
 * checked against separate literals rather than by a round trip, so an error that cancels itself
 * out in both directions still shows.
 */
#include "provider/instances/compute_instance_group_manager_helpers.h"

#include <gtest/gtest.h>

namespace provider::instances {
namespace {

TEST(InstanceGroupManagerConverters, VersionsAlwaysCarryATargetSize) {
  struct Case {
    const char* what;
    json target_size;  // the version's `target_size` list
    json sent;
  };
  // An empty `target_size` list and a block of zeros are different inputs: the first sends {}, the
  // second {"fixed": 0}. A percentage of 0 counts as unset, so the fixed number is what goes out.
  const Case cases[] = {
      {"no block", json::array(), json::object()},
      {"percent 0, fixed 0", {{{"percent", 0}, {"fixed", 0}}}, {{"fixed", 0}}},
      {"percent 25", {{{"percent", 25}, {"fixed", 0}}}, {{"percent", 25}}},
      {"fixed 3", {{{"percent", 0}, {"fixed", 3}}}, {{"fixed", 3}}},
  };
  for (const Case& c : cases) {
    json v = expandVersions({{{"name", "primary"}, {"instance_template", "tmpl"}, {"target_size", c.target_size}}});
    ASSERT_EQ(v.size(), 1u) << c.what;
    EXPECT_EQ(v[0], (json{{"name", "primary"}, {"instanceTemplate", "tmpl"}, {"targetSize", c.sent}})) << c.what;
  }
}

TEST(InstanceGroupManagerConverters, VersionsReadBack) {
  struct Case {
    json target_size;  // the record's
    json stored;
  };
  // The record may hold more than the block stores: `calculated` is dropped, and the text "3"
  // comes back as the number 3. Zeros in both members read as no block at all.
  const Case cases[] = {
      {{{"percent", 25}, {"calculated", 2}}, {{{"percent", 25}}}},
      {{{"fixed", "3"}}, {{{"fixed", 3}}}},
      {{{"fixed", 0}, {"percent", 0}}, json::array()},
      {nullptr, json::array()},  // a version without a target size
  };
  for (const Case& c : cases) {
    json record = {{"name", "v"}, {"instanceTemplate", "https://h/compute/beta/projects/p/global/instanceTemplates/t"}};
    // For the null case the key is left out of the record altogether, which is different from
    // sending a null `targetSize`.
    if (!c.target_size.is_null()) record["targetSize"] = c.target_size;
    json got = flattenVersions(json::array({record}));
    EXPECT_EQ(got[0]["target_size"], c.stored) << record.dump();
    EXPECT_EQ(got[0]["instance_template"], "https://h/compute/v1/projects/p/global/instanceTemplates/t");
  }
}

TEST(InstanceGroupManagerConverters, UpdatePolicySendsTheUnusedHalfAsNull) {
  // Holds every key at its zero value, so a case lists just the keys it overrides. `update`
  // replaces them in a copy and leaves `base` intact for the next case.
  json base = {{"minimal_action", "REPLACE"}, {"type", "PROACTIVE"}, {"max_surge_fixed", 0},
               {"max_surge_percent", 0},      {"max_unavailable_fixed", 0},
               {"max_unavailable_percent", 0}, {"min_ready_sec", 0},
               {"instance_redistribution_type", "NONE"}};
  struct Case {
    json changes;
    json surge, unavailable;
  };
  const Case cases[] = {
      {{{"max_surge_percent", 20}}, {{"percent", 20}, {"fixed", nullptr}}, {{"fixed", 0}, {"percent", nullptr}}},
      {json::object(), {{"fixed", 0}, {"percent", nullptr}}, {{"fixed", 0}, {"percent", nullptr}}},
      {{{"max_surge_fixed", 2}, {"max_unavailable_percent", 10}},
       {{"fixed", 2}, {"percent", nullptr}},
       {{"percent", 10}, {"fixed", nullptr}}},
  };
  for (const Case& c : cases) {
    json block = base;
    block.update(c.changes);
    json sent = expandUpdatePolicy(json::array({block}), false);
    // The comparison is exact: {"fixed": 0} without a null `percent` would fail, since JSON tells
    // an absent member from a null one.
    EXPECT_EQ(sent["maxSurge"], c.surge) << c.changes.dump();
    EXPECT_EQ(sent["maxUnavailable"], c.unavailable) << c.changes.dump();
    EXPECT_EQ(sent["minReadySec"], 0) << "a wait set back to 0 reaches the service";
    // The block does hold "NONE" here, so it is the `false` argument, not a missing value, that
    // keeps the member out.
    EXPECT_FALSE(sent.contains("instanceRedistributionType")) << "zonal policies have none";
  }
  EXPECT_EQ(expandUpdatePolicy(json::array(), false), json::object()) << "no block is still a record";
  EXPECT_EQ(expandUpdatePolicy(json::array({base}), true)["instanceRedistributionType"], "NONE");

  json read = flattenUpdatePolicy({{"minimalAction", "RESTART"}, {"type", "OPPORTUNISTIC"}, {"minReadySec", 30}}, true);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]["max_surge_fixed"], 0) << "an absent surge reads as zeros";
  EXPECT_EQ(read[0]["min_ready_sec"], 30);
  EXPECT_EQ(read[0]["instance_redistribution_type"], "");
  EXPECT_EQ(flattenUpdatePolicy(nullptr, false), json::array());
}

TEST(InstanceGroupManagerConverters, StatefulDisksUpperCaseTheRule) {
  EXPECT_EQ(expandStatefulPolicy(json::array()), std::nullopt);
  // Three blocks give two disks, because the records are keyed by device name and "data" occurs
  // twice.
  json disks = {{{"device_name", "data"}, {"delete_rule", "never"}},
                {{"device_name", "logs"}, {"delete_rule", "on_permanent_instance_deletion"}},
                {{"device_name", "data"}, {"delete_rule", "NEVER"}}};
  EXPECT_EQ(expandStatefulPolicy(disks),
            (json{{"preservedState",
                   {{"disks",
                     {{"data", {{"autoDelete", "NEVER"}}}, {"logs", {{"autoDelete", "ON_PERMANENT_INSTANCE_DELETION"}}}}}}}}));
  EXPECT_EQ(flattenStatefulPolicy({{"preservedState", {{"disks", {{"d", {{"autoDelete", "NEVER"}}}}}}}}),
            (json{{{"device_name", "d"}, {"delete_rule", "NEVER"}}}));
  // Null, an empty record and a `preservedState` without `disks` stop at successive levels, and
  // each must give an empty list.
  for (const json& absent : {json(), json::object(), json{{"preservedState", json::object()}}})
    EXPECT_EQ(flattenStatefulPolicy(absent), json::array()) << absent.dump();
}

}  // namespace
}  // namespace provider::instances

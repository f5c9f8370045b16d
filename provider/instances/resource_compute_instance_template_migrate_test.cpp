/*
 * Runs the version 0 rewrite on flat attribute maps, with no provider or cloud behind it. A table
 * pairs each stored state and version with either the exact attributes expected afterwards or the
 * exact error text, and a final check covers a state with nothing in it. Comparing whole maps also
 * catches keys that should have been removed but were left behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "provider/instances/resource_compute_instance_template.h"

namespace provider::instances {
namespace {

using platform::vz::InstanceState;

// The id is set so that the state resembles a stored one. The version in `meta` is not what the
// migration goes by: that arrives as a separate argument, which is how one case can pass 3 with a
// state marked "0".
InstanceState V0(platform::vz::FlatMap attrs) {
  InstanceState s;
  s.id = "projects/p/global/instanceTemplates/t";
  s.attributes = std::move(attrs);
  s.meta["schema_version"] = "0";
  return s;
}

TEST(InstanceTemplateMigration, MovesAutomaticRestartIntoTheSchedulingBlock) {
  struct Case {
    const char* what;
    int version;
    InstanceState state;
    std::string error;
    platform::vz::FlatMap want;
  } cases[] = {
      {"no scheduling block", 0,
       V0({{"name", "t"}, {"automatic_restart", "true"}, {"on_host_maintenance", "MIGRATE"}}), "",
       {{"name", "t"}, {"scheduling.#", "1"}, {"scheduling.0.automatic_restart", "true"}}},
      {"an empty scheduling list", 0, V0({{"automatic_restart", "false"}, {"scheduling.#", "0"}}), "",
       {{"scheduling.#", "1"}, {"scheduling.0.automatic_restart", "false"}}},
      {"equal values", 0,
       V0({{"automatic_restart", "true"}, {"scheduling.#", "1"}, {"scheduling.0.automatic_restart", "true"},
           {"scheduling.0.preemptible", "false"}}),
       "",
       {{"scheduling.#", "1"}, {"scheduling.0.automatic_restart", "true"}, {"scheduling.0.preemptible", "false"}}},
      {"differing values", 0,
       V0({{"automatic_restart", "true"}, {"scheduling.#", "1"}, {"scheduling.0.automatic_restart", "false"}}),
       "Found differing values for automatic_restart in state, unsure how to proceed. automatic_restart = \"true\", "
       "scheduling.0.automatic_restart = \"false\"",
       {}},
      {"two blocks", 0, V0({{"automatic_restart", "true"}, {"scheduling.#", "2"}}),
       "Found multiple scheduling blocks when there should only be one", {}},
      {"another version", 3, V0({{"name", "t"}}), "Unexpected schema version: 3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto migrated = resourceComputeInstanceTemplateMigrateState(c.version, c.state, {});
    // A non-empty `error` marks a case that has to fail; its `want` stays empty and is not
    // compared.
    if (!c.error.empty()) {
      ASSERT_FALSE(migrated);
      EXPECT_EQ(migrated.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(migrated) << migrated.error().Message();
    EXPECT_EQ(migrated->attributes, c.want);
  }
  // A default-constructed state has to come back still empty. Were it migrated like the others, it
  // would gain a scheduling block.
  auto empty = resourceComputeInstanceTemplateMigrateState(0, InstanceState{}, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Empty());
}

}  // namespace
}  // namespace provider::instances

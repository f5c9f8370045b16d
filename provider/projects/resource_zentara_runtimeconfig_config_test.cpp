/*
 * Runs the runtime configuration resource against the fake cloud, checking the requests it sends
 * and the state it keeps. One test carries a single harness from create through updates, a failed
 * read and a delete to a refresh that finds nothing; the other covers which names a plan accepts
 * and which ids an import takes.
 */
#include "provider/projects/resource_zentara_runtimeconfig_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/projects/group_cloud_test.h"

namespace provider::projects {
namespace {

using namespace projecttest;
using ::testing::HasSubstr;

// Configurations are the fake's generic store.
class RuntimeconfigConfigTest : public GroupTest {
 protected:
  void SetUp() override {
    GroupTest::SetUp();
    InstallRuntimeconfigUpdates(*cloud);
  }
  platform::vz::Harness Config() { return MakeHarness("zentara_runtimeconfig_config", resourceRuntimeconfigConfig()); }
};

// The steps build on each other: each starts from the state and the stored record the one before
// left, so they cannot be reordered freely.
TEST_F(RuntimeconfigConfigTest, ConfigurationLifecycle) {
  auto h = Config();
  auto applied = h.Apply({{"name", "my_config.prod"}});
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(Trace(), (Strings{"POST /v1beta1/projects/p-one/configs"}));
  // The whole body is compared, so a description sent as "" would fail here.
  EXPECT_EQ(Body(cloud->Requests()[0]), json({{"name", "projects/p-one/configs/my_config.prod"}}));
  EXPECT_EQ(h.State()->id, "projects/p-one/configs/my_config.prod");

  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply({{"name", "my_config.prod"}, {"description", "Production"}}));
  // A single PUT, and no delete with a new POST, shows that a changed description is applied in
  // place.
  EXPECT_EQ(Trace(), (Strings{"PUT /v1beta1/projects/p-one/configs/my_config.prod"}));
  EXPECT_EQ(Body(cloud->Requests()[0]),
            json({{"name", "projects/p-one/configs/my_config.prod"}, {"description", "Production"}}));

  // The update replaces the configuration: a description left out is gone.
  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply({{"name", "my_config.prod"}}));
  EXPECT_EQ(Body(cloud->Requests()[0]), json({{"name", "projects/p-one/configs/my_config.prod"}}));
  ASSERT_TRUE(h.Refresh());
  // The stored record has no description any more, and the read turns the missing member into an
  // empty attribute.
  EXPECT_EQ(h.Attr("description"), "");

  // Another failure of the read is returned unchanged and the state stays.
  cloud->Script({.method = "projects.configs.get"}, Answer::Error(403, "The caller does not have permission", "forbidden"));
  platform::Status failed = h.Refresh();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().What(), HasSubstr("does not have permission"));
  EXPECT_TRUE(h.Exists());

  // The delete counts a configuration that is gone already as deleted.
  auto state = h.State();
  // Removed behind the harness's back, so that the delete itself meets the missing record. The
  // state saved above is put back later for the refresh.
  cloud->Remove("v1beta1/projects/p-one/configs/my_config.prod");
  platform::Status destroyed = h.Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().What();
  EXPECT_FALSE(h.Exists());

  // Deleted outside: the refresh finds it gone.
  h.SetState(state);
  platform::Status refreshed = h.Refresh();
  ASSERT_TRUE(refreshed) << refreshed.error().What();
  EXPECT_FALSE(h.Exists());
}

TEST_F(RuntimeconfigConfigTest, ConfigurationNamesAndImport) {
  auto h = Config();
  EXPECT_TRUE(h.Plan({{"name", "my_config.prod"}}));
  EXPECT_TRUE(h.Plan({{"name", "a/b"}})) << "the pattern is not anchored";
  // The pattern needs at least one letter or digit somewhere: "a/b" has one, "!!" has none.
  auto bad = h.Plan({{"name", "!!"}});
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().What(), HasSubstr("doesn't match regexp"));

  cloud->Put("v1beta1/projects/p-one/configs/c1", {{"name", "projects/p-one/configs/c1"}, {"description", "d"}});
  // Both forms must lead to the same id and attributes; the short one gets its project, p-one,
  // from the provider.
  for (const char* id : {"projects/p-one/configs/c1", "c1"}) {
    SCOPED_TRACE(id);
    // Each import starts without state, so the second cannot pass on what the first left.
    h.SetState(std::nullopt);
    ASSERT_TRUE(h.Import(id));
    EXPECT_EQ(h.State()->id, "projects/p-one/configs/c1");
    EXPECT_EQ(h.Attr("name"), "c1");
    EXPECT_EQ(h.Attr("description"), "d");
    EXPECT_EQ(h.Attr("project"), "p-one");
  }
  // The record sits under a proper path, so the get succeeds; only the name inside it is
  // malformed. The error therefore comes from parsing the answer, not from the id given to the
  // import.
  cloud->Put("v1beta1/projects/p-one/configs/odd", {{"name", "configs/odd"}});
  h.SetState(std::nullopt);
  platform::Status odd = h.Import("odd");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().What(), "Given full name doesn't match expected regexp; fullname = 'configs/odd'");
}

}  // namespace
}  // namespace provider::projects

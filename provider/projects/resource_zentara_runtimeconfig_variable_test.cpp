/*
 * Runs the variable resource through plan, apply, refresh, import and destroy against a fake
 * cloud. The tests compare the requests that reached the fake with the state the harness keeps.
 * Steps within a test build on each other, since the harness state and the fake's records carry
 * over from one to the next.
 */
#include "provider/projects/resource_zentara_runtimeconfig_variable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/projects/group_cloud_test.h"

namespace provider::projects {
namespace {

using namespace projecttest;
using ::testing::HasSubstr;

// Variables are the fake's generic store; an update replaces the record, as
// the API's PUT does.
class RuntimeconfigVariableTest : public GroupTest {
 protected:
  // The base set-up goes first because the lines after it work on cloud. Without the stored
  // configuration, the plan's parent read would refuse the variables applied below.
  void SetUp() override {
    GroupTest::SetUp();
    InstallRuntimeconfigUpdates(*cloud);
    // The configuration the variables are kept in.
    cloud->Put("v1beta1/projects/p-one/configs/c1", {{"name", "projects/p-one/configs/c1"}});
  }
  // Each call gives a harness with no state of its own, which lets a test import a variable that
  // another harness created in the same cloud.
  platform::vz::Harness Variable() {
    return MakeHarness("zentara_runtimeconfig_variable", resourceRuntimeconfigVariable());
  }
};

TEST_F(RuntimeconfigVariableTest, VariableValues) {
  auto h = Variable();
  struct Case {
    json config;
    std::string error;
  };
  // Neither content, an empty text, and both contents: the first two are refused by the diff
  // check, the last by the schema's ConflictsWith.
  const Case refused[] = {
      {{{"name", "v"}, {"parent", "c1"}}, "You must specify one of value or text."},
      {{{"name", "v"}, {"parent", "c1"}, {"text", ""}}, "You must specify one of value or text."},
      {{{"name", "v"}, {"parent", "c1"}, {"text", "t"}, {"value", "dg=="}}, "\"text\": conflicts with value"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.config.dump());
    // Refused by the plan.
    auto planned = h.Plan(c.config);
    ASSERT_FALSE(planned);
    EXPECT_THAT(planned.error().What(), HasSubstr(c.error));
    // Not even the read of the configuration is sent, so the content checks must stay ahead of it.
    EXPECT_TRUE(cloud->Requests().empty());
  }

  auto applied = h.Apply({{"name", "v"}, {"parent", "c1"}, {"text", "hello"}});
  ASSERT_TRUE(applied) << applied.error().What();
  // The plan reads the configuration the variable goes into, then the
  // create posts it.
  EXPECT_EQ(Trace(),
            (Strings{"GET /v1beta1/projects/p-one/configs/c1", "POST /v1beta1/projects/p-one/configs/c1/variables"}));
  // Request 0 is the plan's GET and request 1 the create. The body must match exactly, so an empty
  // "value" sent along with the text would fail here.
  EXPECT_EQ(Body(cloud->Requests()[1]), json({{"name", "projects/p-one/configs/c1/variables/v"}, {"text", "hello"}}));
  EXPECT_EQ(h.State()->id, "projects/p-one/configs/c1/variables/v");
  EXPECT_EQ(h.Attr("value"), "");

  // From text to value: an update in place; the text reads back empty.
  cloud->ClearRequests();
  auto changed = h.Apply({{"name", "v"}, {"parent", "c1"}, {"value", "aGk="}});
  ASSERT_TRUE(changed) << changed.error().What();
  EXPECT_FALSE(changed->RequiresNew());
  EXPECT_EQ(Calls("projects.configs.variables.update").size(), 1u);
  // The body carries no "text", and as the fake replaces the record, the old "hello" is gone from
  // the answer too.
  EXPECT_EQ(Body(Calls("projects.configs.variables.update").at(0)),
            json({{"name", "projects/p-one/configs/c1/variables/v"}, {"value", "aGk="}}));
  EXPECT_EQ(h.Attr("text"), "");
  EXPECT_EQ(h.Attr("value"), "aGk=");
  EXPECT_EQ(h.Attr("update_time"), "2021-03-04T05:06:07Z");

  // Only planned, not applied: the state still holds "v" for the refreshes below.
  auto moved = h.Plan({{"name", "w"}, {"parent", "c1"}, {"value", "aGk="}});
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew());

  // Deleted outside: the refresh finds it gone; another failure stays one.
  cloud->Script({.method = "projects.configs.variables.get"}, Answer::Error(403, "The caller does not have permission", "forbidden"));
  // This refresh uses up the scripted 403, and the next one gets its answer from the fake's store.
  platform::Status failed = h.Refresh();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().What(), HasSubstr("does not have permission"));
  // A refused read must not drop the variable from the state, or the next plan would create it
  // again.
  EXPECT_TRUE(h.Exists());
  cloud->Remove("v1beta1/projects/p-one/configs/c1/variables/v");
  platform::Status refreshed = h.Refresh();
  ASSERT_TRUE(refreshed) << refreshed.error().What();
  EXPECT_FALSE(h.Exists());
}

TEST_F(RuntimeconfigVariableTest, VariableNamesWithSlashesImportWhole) {
  auto h = Variable();
  ASSERT_TRUE(h.Apply({{"name", "a/b"}, {"parent", "c1"}, {"text", "t"}}));
  EXPECT_EQ(h.State()->id, "projects/p-one/configs/c1/variables/a/b");
  // A second variable named "a" with another text: an import that cut the name at the slash would
  // find this one and fail the checks on name and text.
  cloud->Put("v1beta1/projects/p-one/configs/c1/variables/a",
             {{"name", "projects/p-one/configs/c1/variables/a"}, {"text", "another variable"}});
  // The short form names no project, so the expected id also shows that the provider's project is
  // filled in.
  for (const char* id : {"projects/p-one/configs/c1/variables/a/b", "c1/a/b"}) {
    SCOPED_TRACE(id);
    auto imported = Variable();
    ASSERT_TRUE(imported.Import(id));
    EXPECT_EQ(imported.State()->id, "projects/p-one/configs/c1/variables/a/b");
    EXPECT_EQ(imported.Attr("name"), "a/b");
    EXPECT_EQ(imported.Attr("text"), "t");
  }
  // Deleting a variable that is gone already is fine.
  cloud->Remove("v1beta1/projects/p-one/configs/c1/variables/a/b");
  // The harness still has the variable in its state, so the destroy sends a delete for a record
  // the fake no longer holds.
  platform::Status destroyed = h.Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().What();
}

}  // namespace
}  // namespace provider::projects

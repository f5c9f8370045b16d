/*
 * Tests the folder type against a fake cloud whose folder calls a FolderCloud serves, with sleeps
 * recorded by the fixture's clock. Most tests apply a configuration, then compare the request
 * trace, the bodies and the resulting state; scripted answers stand in for refusals and slow
 * operations. Created() gives a ready folder with the request log emptied, so the calls counted
 * afterwards belong to the step under test. The table tests reset the harness or the fake between
 * rows, because both live as long as the test.
 */
#include "provider/projects/resource_zentara_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/projects/group_cloud_test.h"
#include "testing/log_capture.h"

namespace provider::projects {
namespace {

using namespace projecttest;
using ::testing::HasSubstr;

class FolderTest : public GroupTest {
 protected:
  void SetUp() override {
    GroupTest::SetUp();
    folders.emplace(*cloud);
    harness.emplace(MakeHarness("zentara_folder", resourceZentaraFolder()));
  }
  // The log level is set in the process environment, so it would carry over into later tests if it
  // were not removed.
  void TearDown() override { (void)platform::Unsetenv("VZ_LOG"); }

  // A folder made through the type, requests forgotten.
  void Created() {
    // The assertion ends only this helper and not the calling test, so a caller goes on even if
    // the set-up failed.
    auto applied = harness->Apply({{"parent", "organizations/1"}, {"display_name", "Team A"}});
    ASSERT_TRUE(applied) << applied.error().What();
    cloud->ClearRequests();
  }
  // Adds up every sleep recorded so far; a caller that wants one step's share subtracts an earlier
  // reading.
  platform::Duration Slept() {
    platform::Duration total{};
    for (platform::Duration d : clock.Sleeps()) total += d;
    return total;
  }

  std::optional<FolderCloud> folders;
  std::optional<platform::vz::Harness> harness;
};

TEST_F(FolderTest, CreateTakesTheIdFromTheFinishedOperation) {
  auto applied = harness->Apply({{"parent", "organizations/1"}, {"display_name", "Team A"}});
  ASSERT_TRUE(applied) << applied.error().What();
  // The single "wait" entry covers both operation gets, which are checked one by one further down.
  EXPECT_EQ(Trace(), (Strings{"POST /v2/folders", "wait", "GET /v2/folders/1000"}));
  Recorded create = Calls("folders.create").at(0);
  EXPECT_EQ(Query(create, "parent"), "organizations/1");
  EXPECT_EQ(Body(create), json({{"displayName", "Team A"}}));
  // One poll of the wait, then one more get for the response; both under
  // the version 1 resource-manager address.
  std::vector<Recorded> gets = Calls("operations.get");
  ASSERT_EQ(gets.size(), 2u);
  for (const Recorded& r : gets) EXPECT_TRUE(r.path.starts_with("/v1/operations/")) << r.path;

  // The configuration holds no id, so this value can only have come from the operation's response.
  EXPECT_EQ(harness->State()->id, "folders/1000");
  EXPECT_EQ(harness->Attr("name"), "folders/1000");
  EXPECT_EQ(harness->Attr("lifecycle_state"), "ACTIVE");
  EXPECT_EQ(harness->Attr("create_time"), "2021-02-03T04:05:06.789Z");
  // Planning the same configuration again must find nothing to do, which shows that the read
  // stored the values as they were configured.
  auto again = harness->Plan({{"parent", "organizations/1"}, {"display_name", "Team A"}});
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty());
}

// In both rows the folder has been made but its name cannot be learned: once because the response
// lacks it, once because the operation cannot be read back.
TEST_F(FolderTest, CreateWhoseIdCannotBeLearned) {
  const std::string lost =
      "The folder 'Team A' has been created but we could not retrieve its id. Delete the folder manually and "
      "retry or use 'varozudaz import'";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"no name in the response",
       [&] {
         cloud->Handle("folders.create", [](const Recorded&, FakeCloud& c) {
           // The operation finishes normally and its response is an object, so only the missing
           // name member can cause the failure.
           return Answer::JSON(c.NewOperation("operations", {{"displayName", "Team A"}}));
         });
       },
       lost},
      // A finished operation needs no poll: the first get is the one that
      // reads it back.
      {"the operation cannot be read",
       [&] {
         cloud->SetOperationPolls(0);
         cloud->Script({.method = "operations.get"}, Answer::Error(403, "The caller does not have permission", "forbidden"));
       },
       lost + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderCloud fresh(*cloud);
    c.arrange();
    auto applied = harness->Apply({{"parent", "organizations/1"}, {"display_name", "Team A"}});
    ASSERT_FALSE(applied);
    // The first row has no underlying error, so the message must match exactly with nothing
    // appended; the second carries the cause after ": ".
    if (c.error == lost)
      EXPECT_EQ(applied.error().What(), c.error);
    else
      EXPECT_THAT(applied.error().What(), HasSubstr(c.error + "Error 403: The caller does not have permission"));
    EXPECT_FALSE(harness->Exists());
  }
}

TEST_F(FolderTest, OperationWaitsLastAtLeastAMinute) {
  // Both time-outs must give a wait of at least one minute and less than two: 30 seconds is raised
  // to the minimum, and 90 seconds is not stretched to two minutes.
  for (auto timeout : {std::chrono::seconds(30), std::chrono::seconds(90)}) {
    SCOPED_TRACE(timeout.count());
    auto record = resourceZentaraFolder();
    // The time-out is changed on a record of this test's own, so it needs its own harness and
    // leaves the fixture's alone.
    record->timeouts.create = timeout;
    auto h = MakeHarness("zentara_folder", record);
    platform::Duration before = Slept();
    // Enough unfinished answers to outlast the wait, so that it ends by its time-out and not by a
    // finished operation.
    cloud->Script({.method = "operations.get"}, Answer::JSON({{"name", "operations/slow"}, {"done", false}}), 1000);
    auto applied = h.Apply({{"parent", "organizations/1"}, {"display_name", "Team A"}});
    ASSERT_FALSE(applied);
    EXPECT_THAT(applied.error().What(),
                HasSubstr("Error creating folder 'Team A' in 'organizations/1': Error waiting for creating folder: "));
    // The clock's record grows across both rounds, so the earlier total is taken off.
    platform::Duration waited = Slept() - before;
    EXPECT_GE(waited, std::chrono::minutes(1));
    EXPECT_LT(waited, std::chrono::minutes(2));
    cloud->ClearRequests();
  }
}

TEST_F(FolderTest, RenameAndMoveTogetherRenameFirst) {
  Created();
  // The destination is put into the fake first, so that the move has a folder to go to.
  folders->PutFolder({{"name", "folders/77"}, {"parent", "organizations/1"}, {"displayName", "Parent"},
                      {"lifecycleState", "ACTIVE"}});
  json changed = {{"parent", "folders/77"}, {"display_name", "Team B"}};
  auto plan = harness->Plan(changed);
  ASSERT_TRUE(plan) << plan.error().What();
  // A new parent must not replace the folder.
  EXPECT_FALSE(plan->RequiresNew());
  auto applied = harness->Apply(changed);
  ASSERT_TRUE(applied) << applied.error().What();
  // No get follows the move: the update does not read back, and the state's new parent comes from
  // the plan.
  EXPECT_EQ(Trace(), (Strings{"PATCH /v2/folders/1000", "POST /v2/folders/1000:move", "wait"}));
  EXPECT_EQ(Body(Calls("folders.patch").at(0)), json({{"displayName", "Team B"}}));
  EXPECT_EQ(Query(Calls("folders.patch").at(0), "updateMask"), "<none>");
  EXPECT_EQ(Body(Calls("folders.move").at(0)), json({{"destinationParent", "folders/77"}}));
  // Looks into the fake itself, since the state alone would not show that the folder was really
  // moved.
  EXPECT_EQ(folders->Folder("folders/1000")->value("parent", ""), "folders/77");
  EXPECT_EQ(harness->Attr("parent"), "folders/77");
}

TEST_F(FolderTest, AFailedMoveKeepsTheNewNameAndTheOldParent) {
  Created();
  // Only the move is refused; the rename before it goes through, so the state must end up with one
  // new value and one old one.
  cloud->Script({.method = "folders.move"}, Answer::Error(400, "The destination is not valid", "badRequest"));
  auto applied = harness->Apply({{"parent", "folders/77"}, {"display_name", "Team B"}});
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().What(), HasSubstr("Error moving folder 'Team B' to 'folders/77': "));
  EXPECT_EQ(harness->Attr("display_name"), "Team B");
  EXPECT_EQ(harness->Attr("parent"), "organizations/1");
  EXPECT_EQ(harness->State()->id, "folders/1000");
}

TEST_F(FolderTest, ReadDropsFoldersThatAreGoneOrNotActive) {
  // Lets the warnings through to the log that this test searches; TearDown takes the setting away
  // again.
  ASSERT_TRUE(platform::Setenv("VZ_LOG", "WARN"));
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string logged;
  };
  const Case cases[] = {
      {"deletion requested",
       [&] {
         // Overwrites the active record under the same name, so the get still succeeds and only
         // the state member differs.
         folders->PutFolder({{"name", "folders/1000"}, {"parent", "organizations/1"}, {"displayName", "Team A"},
                             {"lifecycleState", "DELETE_REQUESTED"}});
       },
       "[WARN] Removing folder 'folders/1000' because its state is 'DELETE_REQUESTED' (requires 'ACTIVE')."},
      {"not found", [&] { cloud->Remove("v2/folders/1000"); }, "[WARN] Removing Folder Not Found : folders/1000 because it's gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row's resource is forgotten, so every row starts from a fresh import of an
    // active folder.
    harness->SetState(std::nullopt);
    folders->PutFolder({{"name", "folders/1000"}, {"parent", "organizations/1"}, {"displayName", "Team A"},
                        {"lifecycleState", "ACTIVE"}});
    ASSERT_TRUE(harness->Import("folders/1000"));
    ASSERT_TRUE(harness->Exists());
    c.arrange();
    // Opened after the import, so only what the refresh logs is searched.
    torvane_testing::LogCapture log(3);
    // The refresh itself must succeed: a folder that is gone is a normal result and not an error.
    ASSERT_TRUE(harness->Refresh());
    EXPECT_FALSE(harness->Exists());
    EXPECT_TRUE(log.Has(c.logged)) << log.All();
  }
}

TEST_F(FolderTest, ImportOfANumberOrAName) {
  folders->PutFolder({{"name", "folders/123"}, {"parent", "folders/9"}, {"displayName", "Imported"},
                      {"lifecycleState", "ACTIVE"}, {"createTime", "2020-01-01T00:00:00Z"}});
  // The bare number and the full name must lead to the same id; without the added prefix, "123"
  // would not find the folder.
  for (const char* id : {"123", "folders/123"}) {
    SCOPED_TRACE(id);
    harness->SetState(std::nullopt);
    ASSERT_TRUE(harness->Import(id));
    EXPECT_EQ(harness->State()->id, "folders/123");
    EXPECT_EQ(harness->Attr("name"), "folders/123");
    EXPECT_EQ(harness->Attr("parent"), "folders/9");
    EXPECT_EQ(harness->Attr("display_name"), "Imported");
  }
}

TEST_F(FolderTest, Delete) {
  struct Case {
    const char* name;
    // No value leaves the fake's own delete in place; otherwise this answer is served in its
    // stead.
    std::optional<Answer> answer;
    std::string error;  // "": the delete succeeds
  };
  const Case cases[] = {
      {"deleted", std::nullopt, ""},
      {"already gone", NotFound("v2/folders/1000"), ""},
      {"refused", Answer::Error(400, "The folder is not empty", "failedPrecondition"),
       "Error deleting folder 'Team A': Error 400: The folder is not empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness->SetState(std::nullopt);
    // Clears away a folder left by the row before, as the refused row leaves one, then sets the
    // folder calls up afresh.
    cloud->Remove("v2/folders/1000");
    FolderCloud fresh(*cloud);
    Created();
    if (c.answer) cloud->Script({.method = "folders.delete"}, *c.answer);
    platform::Status st = harness->Destroy();
    if (c.error.empty()) {
      ASSERT_TRUE(st) << st.error().What();
      EXPECT_FALSE(harness->Exists());
    } else {
      ASSERT_FALSE(st);
      EXPECT_THAT(st.error().What(), HasSubstr(c.error));
      // A refused delete must keep the resource in the state, since the folder still exists.
      EXPECT_TRUE(harness->Exists());
    }
    // One request in each row: neither the not-found nor the refusal is tried again.
    EXPECT_EQ(Calls("folders.delete").size(), 1u);
  }
}

}  // namespace
}  // namespace provider::projects

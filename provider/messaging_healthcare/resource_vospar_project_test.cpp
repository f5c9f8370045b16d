/*
 * Checks switching Vospar on for a cloud project through the fake cloud. The first test creates,
 * reads, destroys and then imports; the imports work because the destroy sends nothing and leaves
 * the project object where it was. The second lets the create's operation fail and expects no
 * state.
 */
#include "provider/messaging_healthcare/resource_vospar_project.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::DebugLog;
using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using ::testing::ElementsAre;

TEST(VosparProject, AddsThePlatformWithAnEmptyBodyAndOnlyForgetsItOnDestroy) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartVospar(f, kVosparProject));
  // The scripted answer only hands out an operation; the object put next supplies the read that
  // follows it.
  f.cloud->Script({.http_method = "POST", .path = "/vospar/v1beta1/projects/p:addVospar"},
                  Answer::JSON(f.cloud->NewOperation("projects/p/operations", json::object())));
  f.cloud->Put("vospar/v1beta1/projects/p", {{"projectId", "p"}, {"projectNumber", "1234"}, {"displayName", "P"}});
  auto applied = f.h->Apply(json::object());
  ASSERT_TRUE(applied) << applied.error().Message();
  const auto trace = messagingtest::Trace(*f.cloud);
  ASSERT_EQ(trace.size(), 4u) << ::testing::PrintToString(trace);
  // The POST comes first because this descriptor has neither a parent read nor a nested list, so
  // the plan reads nothing.
  EXPECT_EQ(trace[0], "POST /vospar/v1beta1/projects/p:addVospar");
  EXPECT_EQ(trace[3], "GET /vospar/v1beta1/projects/p") << "two polls, then the read";
  EXPECT_EQ(json::parse(f.cloud->Requests()[0].body), json::object()) << "the empty object";
  EXPECT_EQ(f.h->State()->id, "projects/p");
  EXPECT_EQ(f.h->Attr("project_number"), "1234");
  EXPECT_EQ(f.h->Attr("display_name"), "P");
  EXPECT_TRUE(f.h->Plan(json::object())->Empty());

  DebugLog debug;
  // Drops the create's traffic so the emptiness check covers the destroy alone.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(f.cloud->Requests().empty());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_TRUE(debug.log.Has("[WARNING] Vospar Project resources cannot be deleted from VELT. The resource projects/p "
                            "will be removed from Varozudaz state, but will still be present on the server."));

  // Both forms name the same project, and the id is rebuilt as "projects/p" even from the bare
  // "p".
  for (const char* id : {"projects/p", "p"}) {
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p") << id;
    EXPECT_EQ(f.h->Attr("project_number"), "1234") << id;
  }
  // The project is the whole id's, never one found inside it.
  for (const char* id : {"folders/../projects/p", "projects/p/apps/x"}) EXPECT_FALSE(f.h->Import(id)) << id;
}

TEST(VosparProject, AFailedOperationLeavesNothingInTheState) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartVospar(f, kVosparProject));
  // The POST itself succeeds; the error arrives with the operation, so it is the wait that fails
  // and gives the message its prefix.
  f.cloud->ScriptOperation({.error = {{"code", 7}, {"message", "not allowed"}}});
  f.cloud->Script({.http_method = "POST", .path = "/vospar/v1beta1/projects/p:addVospar"},
                  Answer::JSON(f.cloud->NewOperation("projects/p/operations", json::object())));
  auto applied = f.h->Apply(json::object());
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().Message(), ::testing::StartsWith("Error waiting to create Project: "));
  EXPECT_THAT(applied.error().Message(), ::testing::HasSubstr("not allowed"));
  EXPECT_FALSE(f.h->Exists());
}

}  // namespace
}  // namespace provider::messaging_healthcare

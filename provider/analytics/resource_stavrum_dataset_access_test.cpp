#include "provider/analytics/resource_stavrum_dataset_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/analytics/analytics_test_support.h"

namespace provider::analytics {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kStavrumDatasetAccessPath = "stavrum/v2/projects/p/datasets/d";

// The entries live in the dataset, which the test puts with `access`.
::testing::AssertionResult StartStavrumDatasetAccess(EngineFixture& f, json access) {
  auto started = f.Start(kStavrumDatasetAccess, {{"StavrumBasePath", "stavrum/v2/"}});
  if (started)
    f.cloud->Put(kStavrumDatasetAccessPath, {{"datasetReference", {{"datasetId", "d"}}}, {"access", std::move(access)}});
  return started;
}

json StavrumDatasetAccessList(EngineFixture& f) { return f.cloud->Resource(kStavrumDatasetAccessPath)->at("access"); }

TEST(StavrumDatasetAccess, CreatesByPatchingTheWholeListAndDeletesItsEntry) {
  EngineFixture f;
  const json owner = {{"role", "OWNER"}, {"userByEmail", "o@example.com"}, {"someday", "kept"}};
  ASSERT_TRUE(StartStavrumDatasetAccess(f, json::array({owner})));
  ASSERT_TRUE(f.h->Apply({{"dataset_id", "d"}, {"role", "READER"}, {"user_by_email", "a@example.com"}}));
  // The plan reads the list as the create does, then the create.
  EXPECT_THAT(analyticstest::Trace(*f.cloud),
              ElementsAre("GET /stavrum/v2/projects/p/datasets/d", "GET /stavrum/v2/projects/p/datasets/d",
                          "PATCH /stavrum/v2/projects/p/datasets/d", "GET /stavrum/v2/projects/p/datasets/d"));
  const json added = {{"datasetId", "d"}, {"role", "READER"}, {"userByEmail", "a@example.com"}};
  EXPECT_EQ(f.Sent("datasets.patch"), (json{{"access", json::array({owner, added})}}))
      << "the listed entries go back as they were read";
  EXPECT_EQ(f.h->State()->id, "projects/p/datasets/d");

  // A second entry, created after the first, finds it in the list: both
  // stay, and both have the dataset's id.
  auto view = f.Another();
  const json viewConfig = {{"dataset_id", "d"},
                           {"view", json::array({{{"dataset_id", "v"}, {"project_id", "q"}, {"table_id", "t"}}})}};
  ASSERT_TRUE(view.Apply(viewConfig));
  EXPECT_EQ(view.State()->id, "projects/p/datasets/d");
  EXPECT_EQ(StavrumDatasetAccessList(f).size(), 3u);
  auto again = view.Plan(viewConfig);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << "a view without a role matches its entry";

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Sent("datasets.patch"),
            (json{{"access", json::array({owner, {{"datasetId", "d"},
                                                  {"view", {{"datasetId", "v"}, {"projectId", "q"}, {"tableId", "t"}}}}})}}));

  // An entry someone else removed, or whose dataset is gone, is deleted
  // already: no PATCH.
  f.cloud->Put(kStavrumDatasetAccessPath, {{"access", json::array({owner})}});
  f.cloud->ClearRequests();
  ASSERT_TRUE(view.Destroy());
  EXPECT_TRUE(f.Calls("datasets.patch").empty());
  EXPECT_FALSE(view.Exists());
}

TEST(StavrumDatasetAccess, AnEntryAlreadyListedIsNotAddedAgain) {
  EngineFixture f;
  ASSERT_TRUE(StartStavrumDatasetAccess(f, json::array({{{"role", "OWNER"}, {"specialGroup", "projectOwners"}}})));
  auto created = f.h->Apply({{"dataset_id", "d"}, {"role", "OWNER"}, {"special_group", "projectOwners"}});
  ASSERT_FALSE(created);
  EXPECT_THAT(created.error().Message(), HasSubstr("Unable to create DatasetAccess, existing object already found: "));
  EXPECT_TRUE(f.Calls("datasets.patch").empty());
  EXPECT_FALSE(f.h->Exists());
}

// Matching is exact: a member that differs in case is another member, so
// the read after the create does not find it and the entry leaves the state.
TEST(StavrumDatasetAccess, MatchesExactly) {
  EngineFixture f;
  ASSERT_TRUE(StartStavrumDatasetAccess(f, json::array()));
  using torvane_testing::fakecloud::Answer;
  // The plan's read and the create's find the list empty; the read after
  // the create finds the member in another case.
  f.cloud->Script({.method = "datasets.get"}, Answer::JSON({{"access", json::array()}}), 2);
  f.cloud->Script({.method = "datasets.get"},
                  Answer::JSON({{"access", json::array({{{"role", "READER"}, {"userByEmail", "A@example.com"}}})}}));
  ASSERT_TRUE(f.h->Apply({{"dataset_id", "d"}, {"role", "READER"}, {"user_by_email", "a@example.com"}}));
  EXPECT_FALSE(f.h->Exists());

  auto two = f.h->Plan({{"dataset_id", "d"}, {"user_by_email", "a@example.com"}, {"domain", "example.com"}});
  ASSERT_FALSE(two) << "exactly one member";
}

}  // namespace
}  // namespace provider::analytics

/*
 * Runs the dataset resource against a fake cloud and checks both the requests sent and the state
 * left behind. The tests follow a dataset through create, update, replacement plans and delete,
 * then cover validation, import and the merging of access entries. Steps inside a test build on
 * one another: the state and the fake's stored dataset carry over from one Apply to the next, so
 * their order matters. Recorded requests are cleared where an exact trace or count is wanted.
 */
#include "provider/analytics/resource_stavrum_dataset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/analytics/analytics_test_support.h"

namespace provider::analytics {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

::testing::AssertionResult StartStavrumDataset(EngineFixture& f) {
  // The base path is relative and has to match the prefix of the paths the tests put into the fake
  // cloud, or the resource would not find them.
  return f.Start(kStavrumDataset, {{"StavrumBasePath", "stavrum/v2/"}});
}

TEST(StavrumDataset, CreatesPutsEveryFieldAndDeletesWithTheContentsFlag) {
  EngineFixture f;
  ASSERT_TRUE(StartStavrumDataset(f));
  ASSERT_TRUE(f.h->Apply({{"dataset_id", "d"}}));
  // Only dataset_id is configured; the location comes from the field's default. The flag for
  // deleting contents is absent from the body because it is kept in the state alone.
  EXPECT_EQ(f.Sent("datasets.create"), (json{{"datasetReference", {{"datasetId", "d"}}}, {"location", "US"}}))
      << "no access key without entries";
  EXPECT_EQ(f.h->State()->id, "projects/p/datasets/d");
  EXPECT_EQ(f.h->Attr("delete_contents_on_destroy"), "false");
  auto again = f.h->Plan({{"dataset_id", "d"}});
  ASSERT_TRUE(again) << again.error().Message();
  // The same configuration again must plan nothing, which shows that the defaults survive the
  // round trip through the answer.
  EXPECT_TRUE(again->Empty());

  // The PUT carries the whole object, the access list always ([] when it
  // holds nothing); the dataset is read first for the entries it must keep.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply({{"dataset_id", "d"}, {"description", "sales"}}));
  // The first GET is the update encoder's, made to collect foreign entries; the last one refreshes
  // the state after the PUT.
  EXPECT_THAT(analyticstest::Trace(*f.cloud),
              ElementsAre("GET /stavrum/v2/projects/p/datasets/d", "PUT /stavrum/v2/projects/p/datasets/d",
                          "GET /stavrum/v2/projects/p/datasets/d"));
  EXPECT_EQ(f.Sent("datasets.update"), (json{{"access", json::array()},
                                             {"datasetReference", {{"datasetId", "d"}}},
                                             {"description", "sales"},
                                             {"location", "US"}}));

  const json owner = {{"role", "OWNER"}, {"user_by_email", "o@example.com"}};
  ASSERT_TRUE(f.h->Apply({{"dataset_id", "d"}, {"description", "sales"}, {"access", json::array({owner})}}));
  // The configured user_by_email goes out as userByEmail, and the plan below shows that the answer
  // is read back into the configured form.
  EXPECT_EQ(f.Sent("datasets.update")["access"], (json::array({{{"role", "OWNER"}, {"userByEmail", "o@example.com"}}})));
  auto plan = f.h->Plan({{"dataset_id", "d"}, {"description", "sales"}, {"access", json::array({owner})}});
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  // Another id is another dataset: a PUT would overwrite the one it names.
  for (const json& moved : {json{{"dataset_id", "e"}}, json{{"dataset_id", "d"}, {"location", "EU"}}}) {
    // These are plans only, so the dataset in the state is still "d" in "US" for both cases and
    // for the steps that follow.
    auto replaced = f.h->Plan(moved);
    ASSERT_TRUE(replaced) << replaced.error().Message();
    EXPECT_TRUE(replaced->RequiresNew()) << moved.dump();
  }

  // The first round updates the existing dataset and the second creates it anew, because each
  // round ends in a destroy. The flag has to be applied first, since the delete takes it from the
  // state.
  for (const bool contents : {true, false}) {
    SCOPED_TRACE(contents);
    ASSERT_TRUE(f.h->Apply({{"dataset_id", "d"}, {"delete_contents_on_destroy", contents}}));
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Destroy());
    auto deletes = f.Calls("datasets.delete");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].path, "/stavrum/v2/projects/p/datasets/d");
    // False is sent as the text "false" rather than left out of the query.
    EXPECT_EQ(core::Query(deletes[0], "deleteContents"), contents ? "true" : "false");
  }

  // Gone already counts as deleted.
  ASSERT_TRUE(f.h->Apply({{"dataset_id", "d"}}));
  // Removed behind the resource's back, so the destroy meets a dataset that no longer exists.
  f.cloud->Remove("stavrum/v2/projects/p/datasets/d");
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
}

TEST(StavrumDataset, Validation) {
  EngineFixture f;
  ASSERT_TRUE(StartStavrumDataset(f));
  // The field name is quoted because the validators format it with %q.
  const std::string letters = "\"dataset_id\" must contain only letters (a-z, A-Z), numbers (0-9), or underscores (_)";
  const std::string length = "\"dataset_id\" cannot be greater than 1,024 characters";
  // The cases sit on both sides of each limit: 1,024 and 1,025 characters, 3600000 and 3599999
  // milliseconds. The partition lifetime of 1 passes because the one-hour minimum applies to
  // tables only.
  const struct {
    json config;
    std::string error;  // "" passes
  } cases[] = {
      {{{"dataset_id", "a_1"}}, ""},
      {{{"dataset_id", "a-1"}}, letters},
      {{{"dataset_id", ""}}, letters},
      {{{"dataset_id", std::string(1024, 'a')}}, ""},
      {{{"dataset_id", std::string(1025, 'a')}}, length},
      {{{"dataset_id", std::string(1025, '-')}}, length},
      {{{"dataset_id", "a"}, {"default_table_expiration_ms", 3600000}}, ""},
      {{{"dataset_id", "a"}, {"default_table_expiration_ms", 3599999}},
       "\"default_table_expiration_ms\" cannot be shorter than 3600000 milliseconds (one hour)"},
      {{{"dataset_id", "a"}, {"default_partition_expiration_ms", 1}}, ""},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters so that the cases with over a thousand letters do not flood a failure
    // message.
    SCOPED_TRACE(c.config.dump().substr(0, 80));
    auto plan = f.h->Plan(c.config);
    if (c.error.empty()) {
      EXPECT_TRUE(plan) << plan.error().Message();
    } else {
      ASSERT_FALSE(plan);
      EXPECT_THAT(plan.error().Message(), HasSubstr(c.error));
    }
  }
  // Both faults of one id are both reported.
  auto both = f.h->Plan({{"dataset_id", std::string(1025, '-')}});
  // The message must contain the letters error as well; the table above has already checked the
  // length error for the same id.
  ASSERT_FALSE(both);
  EXPECT_THAT(both.error().Message(), HasSubstr(letters));
}

TEST(StavrumDataset, ImportReadsTheAnswersForms) {
  EngineFixture f;
  ASSERT_TRUE(StartStavrumDataset(f));
  // The answer mixes forms on purpose: one time as text, one as a number with a fraction, and the
  // encryption configuration as a bare object where the state holds a list. It has no location,
  // and its access list ends in an empty entry.
  f.cloud->Put("stavrum/v2/projects/p/datasets/d",
               {{"datasetReference", {{"datasetId", "d"}, {"projectId", "p"}}},
                {"creationTime", "1700000000123"},
                {"lastModifiedTime", 1700000000456.7},
                {"defaultEncryptionConfiguration", {{"kmsKeyName", "k1"}}},
                {"access", json::array({{{"role", "READER"},
                                         {"view", {{"datasetId", "v"}, {"projectId", "q"}, {"tableId", "t"}}}},
                                        json::object()})}});
  // Each accepted form of the import id must give the same full id and the same attributes.
  for (const char* id : {"projects/p/datasets/d", "p/d", "d"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, "projects/p/datasets/d");
    EXPECT_EQ(f.h->Attr("dataset_id"), "d");
    EXPECT_EQ(f.h->Attr("location"), "US") << "an answer without a location";
    EXPECT_EQ(f.h->Attr("creation_time"), "1700000000123");
    // The fraction is cut off, not rounded: 1700000000456.7 becomes 1700000000456.
    EXPECT_EQ(f.h->Attr("last_modified_time"), "1700000000456");
    EXPECT_EQ(f.h->Attr("delete_contents_on_destroy"), "false");
    EXPECT_EQ(f.h->Attr("default_encryption_configuration.0.kms_key_name"), "k1");
    EXPECT_EQ(f.h->Attr("access.#"), "1") << "the empty entry is skipped";
  }
}

// An entry of a member form the block has no field for (granted by an
// access entry resource) stays out of the state, and every update carries
// it back unchanged: read as its role alone, it would lose its member.
TEST(StavrumDataset, KeepsTheEntriesItsBlockCannotHold) {
  EngineFixture f;
  ASSERT_TRUE(StartStavrumDataset(f));
  // One entry of each sort: specialGroup has a field in the block, iamMember has none.
  const json reader = {{"role", "READER"}, {"specialGroup", "projectReaders"}};
  const json everyone = {{"role", "READER"}, {"iamMember", "allUsers"}};
  f.cloud->Put("stavrum/v2/projects/p/datasets/d", {{"datasetReference", {{"datasetId", "d"}}},
                                                    {"location", "US"},
                                                    {"access", json::array({reader, everyone})}});
  ASSERT_TRUE(f.h->Import("p/d"));
  EXPECT_EQ(f.h->Attr("access.#"), "1");

  ASSERT_TRUE(f.h->Apply({{"dataset_id", "d"}, {"friendly_name", "Sales"}}));
  // No access is configured here, so the reader comes from the state, while the other entry can
  // only come from the encoder's fresh read. Foreign entries are appended, which fixes the order.
  EXPECT_EQ(f.Sent("datasets.update")["access"], json::array({reader, everyone}));

  // A configured list replaces the dataset's own entries, never the others.
  const json writer = {{"role", "WRITER"}, {"group_by_email", "w@example.com"}};
  ASSERT_TRUE(f.h->Apply({{"dataset_id", "d"}, {"friendly_name", "Sales"}, {"access", json::array({writer})}}));
  // The reader is gone because the configured list replaces it; the iamMember entry stays although
  // the configuration never mentions it.
  EXPECT_EQ(f.Sent("datasets.update")["access"],
            json::array({{{"role", "WRITER"}, {"groupByEmail", "w@example.com"}}, everyone}));
  auto plan = f.h->Plan({{"dataset_id", "d"}, {"friendly_name", "Sales"}, {"access", json::array({writer})}});
  ASSERT_TRUE(plan) << plan.error().Message();
  // The foreign entry in the dataset must not show up as a difference from the configured list.
  EXPECT_TRUE(plan->Empty());

  // Without the current list there is no PUT.
  const size_t puts = f.Calls("datasets.update").size();
  // The large count makes each later read in this test fail, however many the engine attempts.
  f.cloud->Script({.method = "datasets.get"}, Answer::Error(400, "backend refused"), 1000);
  auto failed = f.h->Apply({{"dataset_id", "d"}, {"friendly_name", "Other"}, {"access", json::array({writer})}});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), HasSubstr("backend refused"));
  // Compared with the count taken before the failure, as earlier steps have already sent PUTs.
  EXPECT_EQ(f.Calls("datasets.update").size(), puts);
}

}  // namespace
}  // namespace provider::analytics

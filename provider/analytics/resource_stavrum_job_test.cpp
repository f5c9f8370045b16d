/*
 * Runs the job resource through the engine against a fake cloud that records requests and serves
 * stored jobs. A test starts a fixture with the descriptor and base path, applies or plans a
 * configuration, then compares the request body, the state and the log. Planning the same
 * configuration again after an apply must give an empty plan, which shows that what was read back
 * agrees with what was configured. The last test stops at planning, where bad values must fail
 * before anything is sent.
 */
#include "provider/analytics/resource_stavrum_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/analytics/analytics_test_support.h"

namespace provider::analytics {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Used both as the configured base path and as the prefix of the paths stored in the fake cloud,
// so the two must agree. The trailing slash is needed because paths are appended directly.
constexpr const char* kBase = "stavrum/v2/";

// One job goes through create, replan, destroy and import in a single fixture, so the order
// matters: the import of "j" at the end reads the job created at the start.
TEST(StavrumJob, SubmitsTheQueryWithItsDefaultsAndOnlyForgetsItOnDestroy) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStavrumJob, {{"StavrumBasePath", kBase}}));
  const json config = {{"job_id", "j"}, {"query", json::array({{{"query", "SELECT 1"}, {"use_legacy_sql", false}}})}};
  ASSERT_TRUE(f.h->Apply(config));
  // Exactly one create and one read, in that order; a poll for the job's completion would add a
  // request and fail here.
  EXPECT_THAT(analyticstest::Trace(*f.cloud),
              ElementsAre("POST /stavrum/v2/projects/p/jobs", "GET /stavrum/v2/projects/p/jobs/j"));
  // The whole body is compared, so a default that is missing or an extra member fails. The
  // location and project are not in the configuration: "US" is the default and "p" comes from the
  // fixture.
  EXPECT_EQ(f.Sent("jobs.create"),
            (json{{"configuration",
                   {{"query",
                     {{"query", "SELECT 1"},
                      {"useLegacySql", false},
                      {"useQueryCache", true},
                      {"priority", "INTERACTIVE"},
                      {"createDisposition", "CREATE_NEVER"},
                      {"writeDisposition", "WRITE_EMPTY"}}}}},
                  {"jobReference", {{"jobId", "j"}, {"location", "US"}, {"project", "p"}}}}))
      << "a false standard-SQL switch is sent: left out, the service would run legacy SQL";
  EXPECT_EQ(f.h->State()->id, "projects/p/jobs/j");
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
  // This configuration changes the query text and also omits use_legacy_sql; the plan must replace
  // the job, not update it.
  auto changed = f.h->Plan({{"job_id", "j"}, {"query", json::array({{{"query", "SELECT 2"}}})}});
  ASSERT_TRUE(changed) << changed.error().Message();
  EXPECT_TRUE(changed->RequiresNew());

  // The log capture has to exist before the destroy that writes the warning, and the earlier
  // requests are cleared so that only those of the destroy would count.
  core::DebugLog debug;
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(f.cloud->Requests().empty()) << "a job stays at the service";
  EXPECT_FALSE(f.h->Exists());
  EXPECT_TRUE(debug.log.Has("[WARNING] Stavrum Job resources cannot be deleted from VELT. The resource "
                            "projects/p/jobs/j will be removed from Varozudaz state, but will still be present on "
                            "the server."));

  // The short forms are completed to the full id: "j" takes the fixture's project p, while "q/j"
  // names its own project.
  for (auto [id, want] : {std::pair{"j", "projects/p/jobs/j"}, {"q/j", "projects/q/jobs/j"},
                          {"projects/q/jobs/j", "projects/q/jobs/j"}}) {
    SCOPED_TRACE(id);
    // Only project q's job is stored here, with location EU. The import of "j" finds the job left
    // by the apply, whose reference says US.
    f.cloud->Put(std::string(kBase) + "projects/q/jobs/j", {{"jobReference", {{"jobId", "j"}, {"location", "EU"}}}});
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, want);
    EXPECT_EQ(f.h->Attr("location"), std::string(want).starts_with("projects/p") ? "US" : "EU")
        << "the location comes from the answer's reference";
  }
}

// An absent block and an empty labels map must add nothing to the body, while a switch set to
// false must still be sent.
TEST(StavrumJob, SendsNoConfigurationWithoutABlockAndKeepsTheFalseSwitchesOfAnExtract) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStavrumJob, {{"StavrumBasePath", kBase}}));
  ASSERT_TRUE(f.h->Apply({{"job_id", "bare"}, {"labels", json::object()}}));
  EXPECT_EQ(f.Sent("jobs.create"), (json{{"jobReference", {{"jobId", "bare"}, {"location", "US"}, {"project", "p"}}}}));

  ASSERT_TRUE(f.h->Apply({{"job_id", "x"},
                          {"location", "EU"},
                          {"extract",
                           json::array({{{"destination_uris", {"brim://b/o"}},
                                         {"print_header", false},
                                         {"source_model",
                                          json::array({{{"project_id", "p"}, {"dataset_id", "d"}, {"model_id", "m"}}})}}})}}));
  // print_header is false in the configuration and must appear as false; compression was not
  // configured and appears with its default, NONE.
  EXPECT_EQ(f.Sent("jobs.create")["configuration"],
            (json{{"extract",
                   {{"destinationUris", {"brim://b/o"}},
                    {"compression", "NONE"},
                    {"printHeader", false},
                    {"sourceModel", {{"projectId", "p"}, {"datasetId", "d"}, {"modelId", "m"}}}}}}));
  EXPECT_EQ(f.h->Attr("location"), "EU");
}

TEST(StavrumJob, TableReferencesAreSentSplitAndReadBackInTheirConfiguredForm) {
  // Each row holds the reference as configured, the members expected in the request and the
  // table_id expected in the state.
  const struct {
    const char* name;
    json ref;
    json sent;
    const char* stored;
  } cases[] = {
      {"a path wins over project_id",
       {{"table_id", "projects/p1/datasets/d1/tables/t1"}, {"project_id", "p2"}},
       {{"projectId", "p1"}, {"datasetId", "d1"}, {"tableId", "t1"}},
       "projects/p1/datasets/d1/tables/t1"},
      {"a full link",
       {{"table_id", "https://h/x/projects/p/datasets/d/tables/t"}},
       {{"projectId", "p"}, {"datasetId", "d"}, {"tableId", "t"}},
       "projects/p/datasets/d/tables/t"},
      {"a second tables segment goes to the dataset",
       {{"table_id", "projects/p/datasets/d/tables/a/tables/b"}},
       {{"projectId", "p"}, {"datasetId", "d/tables/a"}, {"tableId", "b"}},
       "projects/p/datasets/d/tables/a/tables/b"},
      {"a bare id", {{"table_id", "t"}}, {{"tableId", "t"}}, "t"},
  };
  // A fresh fixture for each row keeps the stored job j and its state from carrying over to the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(f.Start(kStavrumJob, {{"StavrumBasePath", kBase}}));
    // The service fills in the project and dataset of a bare id.
    f.cloud->Handle("jobs.create", [](const torvane_testing::fakecloud::Recorded& r,
                                      torvane_testing::fakecloud::FakeCloud& cloud) {
      json job = json::parse(r.body);
      // A reference into the job, so the members filled in below reach both the stored copy and
      // the answer. Every row configures a destination table, so the path exists.
      json& ref = job["configuration"]["query"]["destinationTable"];
      // Only missing members are filled: for the bare id "t" the answer becomes project sp,
      // dataset sd, table t, while a split path keeps its own.
      if (!ref.contains("projectId")) ref["projectId"] = "sp";
      if (!ref.contains("datasetId")) ref["datasetId"] = "sd";
      // The read that follows the create looks the job up under this path, so the completed
      // reference has to be stored there too.
      cloud.Put(std::string(kBase) + "projects/p/jobs/j", job);
      return torvane_testing::fakecloud::Answer::JSON(job);
    });
    const json config = {{"job_id", "j"},
                         {"query", json::array({{{"query", "SELECT 1"}, {"destination_table", json::array({c.ref})}}})}};
    ASSERT_TRUE(f.h->Apply(config));
    EXPECT_EQ(f.Sent("jobs.create")["configuration"]["query"]["destinationTable"], c.sent);
    // The bare id must stay "t" although the answer now names a project and dataset.
    EXPECT_EQ(f.h->Attr("query.0.destination_table.0.table_id"), c.stored);
    // For the full link the state holds the shorter path and the configuration the link, yet the
    // two must count as equal; otherwise the job would be replaced at each apply.
    auto again = f.h->Plan(config);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE(again->Empty());
  }
}

// Empty script options send nothing and an empty function resource goes as
// {}; the service answers neither, and the job is not planned again.
TEST(StavrumJob, EmptyScriptOptionsAndFunctionResourcesSettle) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStavrumJob, {{"StavrumBasePath", kBase}}));
  const json config = {
      {"job_id", "j"},
      {"query", json::array({{{"query", "SELECT 1"},
                              {"script_options", json::array({json::object()})},
                              {"user_defined_function_resources",
                               json::array({{{"resource_uri", "brim://b/f.js"}},
                                            json::object(),
                                            {{"inline_code", "return 1;"}}})}}})}};
  ASSERT_TRUE(f.h->Apply(config));
  const json sent = f.Sent("jobs.create")["configuration"]["query"];
  EXPECT_FALSE(sent.contains("scriptOptions")) << sent.dump();
  // The empty element keeps its place between the other two instead of being dropped.
  EXPECT_EQ(sent["userDefinedFunctionResources"],
            (json{{{"resourceUri", "brim://b/f.js"}}, json::object(), {{"inlineCode", "return 1;"}}}));
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  // Lists the differing attributes so that a failure names them.
  std::string diff;
  for (const auto& [k, a] : again->attributes) diff += k + ": " + a.old_value + " -> " + a.new_value + "\n";
  EXPECT_TRUE(again->Empty()) << diff;

  // The service leaves the empty element out of its answer.
  const std::string path = std::string(kBase) + "projects/p/jobs/j";
  json job = *f.cloud->Resource(path);
  json& resources = job["configuration"]["query"]["userDefinedFunctionResources"];
  // Works on a copy of the stored job, hence the Put afterwards. Removing index 1 leaves two
  // elements, with the inline code moved from index 2 to 1.
  resources.erase(resources.begin() + 1);
  f.cloud->Put(path, job);
  ASSERT_TRUE(f.h->Refresh());
  // The state must still have three elements with the inline code at index 2; taking the answer's
  // positions would shift it and make the next plan differ.
  EXPECT_EQ(f.h->Get("query.0.user_defined_function_resources").size(), 3u);
  EXPECT_EQ(f.h->Attr("query.0.user_defined_function_resources.2.inline_code"), "return 1;");
  again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  diff.clear();
  for (const auto& [k, a] : again->attributes) diff += k + ": " + a.old_value + " -> " + a.new_value + "\n";
  EXPECT_TRUE(again->Empty()) << diff;
}

// Both sources are sent in the same three-member shape, so the form to store cannot be told from
// the answer alone: "a" stays bare and the second stays a path.
TEST(StavrumJob, CopySourcesKeepEachTheirFormAndTheDatasetReferenceSplitsItsPath) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStavrumJob, {{"StavrumBasePath", kBase}}));
  const json config = {
      {"job_id", "c"},
      {"copy", json::array({{{"source_tables",
                              json::array({{{"table_id", "a"}, {"project_id", "p"}, {"dataset_id", "d"}},
                                           {{"table_id", "projects/p/datasets/e/tables/b"}}})},
                             {"destination_table", json::array({{{"table_id", "projects/p/datasets/d/tables/c"}}})}}})},
      {"query", json::array({{{"query", "SELECT 1"},
                              {"default_dataset", json::array({{{"dataset_id", "projects/q/datasets/dd"}}})}}})}};
  ASSERT_TRUE(f.h->Apply(config));
  json sent = f.Sent("jobs.create")["configuration"];
  EXPECT_EQ(sent["copy"]["sourceTables"],
            (json{{{"projectId", "p"}, {"datasetId", "d"}, {"tableId", "a"}},
                  {{"projectId", "p"}, {"datasetId", "e"}, {"tableId", "b"}}}));
  // The dataset path is split as table paths are: "projects/q/datasets/dd" gives project q and
  // dataset dd.
  EXPECT_EQ(sent["query"]["defaultDataset"], (json{{"projectId", "q"}, {"datasetId", "dd"}}));
  EXPECT_EQ(f.h->Attr("copy.0.source_tables.0.table_id"), "a");
  EXPECT_EQ(f.h->Attr("copy.0.source_tables.1.table_id"), "projects/p/datasets/e/tables/b");
  EXPECT_EQ(f.h->Attr("query.0.default_dataset.0.dataset_id"), "projects/q/datasets/dd");
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
}

TEST(StavrumJob, RefusesValuesOutsideTheirListsAndMissingRequiredBlocks) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStavrumJob, {{"StavrumBasePath", kBase}}));
  // The error is a part of the expected message. Lowercase "interactive" is refused, so the list
  // is case-sensitive, and -1 falls just below the minimum of 0; the last two rows each lack a
  // block, which the message must name.
  const struct {
    json config;
    const char* error;
  } cases[] = {
      {{{"job_id", "j"}, {"query", json::array({{{"query", "q"}, {"priority", "interactive"}}})}},
       "to be one of"},
      {{{"job_id", "j"},
        {"load", json::array({{{"source_uris", {"brim://b/o"}},
                               {"skip_leading_rows", -1},
                               {"destination_table", json::array({{{"table_id", "t"}}})}}})}},
       "to be at least (0), got -1"},
      {{{"job_id", "j"}, {"load", json::array({{{"source_uris", {"brim://b/o"}}}})}}, "destination_table"},
      {{{"job_id", "j"}, {"copy", json::array({{{"create_disposition", ""}}})}}, "source_tables"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    auto plan = f.h->Plan(c.config);
    ASSERT_FALSE(plan);
    EXPECT_THAT(plan.error().Message(), HasSubstr(c.error));
  }
  // Checked once after all rows: none of the refused plans reached the cloud.
  EXPECT_TRUE(f.cloud->Requests().empty());
}

}  // namespace
}  // namespace provider::analytics

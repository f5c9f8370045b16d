/*
 * Takes the transfer configuration descriptor through the engine against a fake cloud. The tests
 * follow the create and the masked patches, the retry of permission errors, a create answer that
 * lacks the name, and imports in both text forms. The name given by the service ties them
 * together: it is the resource's id after a create and the path of later requests, and an import
 * reads the location out of it.
 */
#include "provider/analytics/resource_stavrum_data_transfer_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/analytics/analytics_test_support.h"

namespace provider::analytics {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Holds the required keys and no others. It is shared by the tests, which copy it before changing
// anything.
const json kStavrumDataTransferConfigConfig = {{"display_name", "nightly"},
                                               {"destination_dataset_id", "d"},
                                               {"data_source_id", "scheduled_query"},
                                               {"params", {{"query", "SELECT 1"}}}};

::testing::AssertionResult StartStavrumDataTransferConfig(EngineFixture& f) {
  return f.Start(kStavrumDataTransferConfig, {{"StavrumDataTransferBasePath", "transfer/v1/"}});
}

TEST(StavrumDataTransferConfig, CreatesAndPatchesWhatChanged) {
  EngineFixture f;
  ASSERT_TRUE(StartStavrumDataTransferConfig(f));
  ASSERT_TRUE(f.h->Apply(kStavrumDataTransferConfigConfig));
  auto creates = f.Calls("transferConfigs.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].path, "/transfer/v1/projects/p/locations/US/transferConfigs");
  EXPECT_EQ(core::Query(creates[0], "serviceAccountName"), "");
  EXPECT_EQ(f.Sent("transferConfigs.create"), (json{{"displayName", "nightly"},
                                                    {"destinationDatasetId", "d"},
                                                    {"dataSourceId", "scheduled_query"},
                                                    {"params", {{"query", "SELECT 1"}}}}));
  // The last segment is made up by the fake cloud, so the test checks the prefix and keeps the
  // whole name for later steps.
  const std::string name = f.h->Attr("name");
  EXPECT_THAT(name, StartsWith("projects/p/locations/US/transferConfigs/"));
  EXPECT_EQ(f.h->State()->id, name);
  auto again = f.h->Plan(kStavrumDataTransferConfigConfig);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  json config = kStavrumDataTransferConfigConfig;
  config.update({{"disabled", true}, {"schedule", "every 24 hours"}});
  ASSERT_TRUE(f.h->Apply(config));
  // The mask follows the order of the field table, where schedule stands before disabled, and not
  // the order of the configuration, whose keys json sorts by name.
  EXPECT_EQ(core::Query(f.Calls("transferConfigs.patch").back(), "updateMask"), "schedule,disabled");
  config["disabled"] = false;
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(core::Query(f.Calls("transferConfigs.patch").back(), "updateMask"), "disabled");
  // A false is left out of the body but named in the mask, which is how the service learns to turn
  // the switch off. The unchanged schedule stays out of the mask.
  EXPECT_FALSE(f.Sent("transferConfigs.patch").contains("disabled"));

  // The display name forces a new configuration, so this is planned as a replacement and not as a
  // patch.
  config["display_name"] = "daily";
  auto replaced = f.h->Plan(config);
  ASSERT_TRUE(replaced) << replaced.error().Message();
  EXPECT_TRUE(replaced->RequiresNew());

  // Gone already counts as deleted.
  f.cloud->Remove("transfer/v1/" + name);
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Calls("transferConfigs.delete").size(), 1u);
}

// A new service account is not yet allowed in: a 400 that says
// "permission" is tried again until the create's time runs out.
TEST(StavrumDataTransferConfig, WaitsForPermissionsToPropagate) {
  EngineFixture f;
  ASSERT_TRUE(StartStavrumDataTransferConfig(f));
  // The large count keeps the same error coming for every try, so the create ends by running out
  // of time and not by a later success.
  f.cloud->Script({.method = "transferConfigs.create"},
                  Answer::Error(400, "The caller does not have permission", "invalid"), 100000);
  auto created = f.h->Apply(kStavrumDataTransferConfigConfig);
  ASSERT_FALSE(created);
  EXPECT_THAT(created.error().Message(), StartsWith("Error creating Config: "));
  EXPECT_THAT(created.error().Message(), HasSubstr("permission"));
  // Just a lower bound, since the number of tries depends on the waits between them.
  EXPECT_GT(f.Calls("transferConfigs.create").size(), 3u);
  EXPECT_FALSE(f.h->Exists());

  // Another 400 is final.
  EngineFixture g;
  ASSERT_TRUE(StartStavrumDataTransferConfig(g));
  // Scripted with the same large count, so a single call below means that the engine gave up at
  // once, not that the script ran out. The fresh fixture keeps the first half's calls out of that
  // number.
  g.cloud->Script({.method = "transferConfigs.create"}, Answer::Error(400, "bad schedule", "invalid"), 100000);
  EXPECT_FALSE(g.h->Apply(kStavrumDataTransferConfigConfig));
  EXPECT_EQ(g.Calls("transferConfigs.create").size(), 1u);
}

TEST(StavrumDataTransferConfig, AnAnswerWithoutANameStoresNothing) {
  EngineFixture f;
  ASSERT_TRUE(StartStavrumDataTransferConfig(f));
  // The answer succeeds but has no name, the member the descriptor's server_name asks for. The id
  // and the read URL are both built from it, so there would be nothing to store or read back.
  f.cloud->Script({.method = "transferConfigs.create"}, Answer::JSON({{"displayName", "nightly"}}));
  auto created = f.h->Apply(kStavrumDataTransferConfigConfig);
  ASSERT_FALSE(created);
  EXPECT_THAT(created.error().Message(),
              HasSubstr("Create response didn't contain critical fields. Create may not have succeeded."));
  EXPECT_FALSE(f.h->Exists());
}

TEST(StavrumDataTransferConfig, ImportKeepsItsIdAndReadsParamsAsText) {
  EngineFixture f;
  ASSERT_TRUE(StartStavrumDataTransferConfig(f));
  const std::string name = "projects/p/locations/US/transferConfigs/t";
  // The window comes as the text "3" for an integer key, while limit and append come as a JSON
  // number and boolean in a map whose values are kept as text.
  f.cloud->Put("transfer/v1/" + name, {{"name", name},
                                       {"displayName", "nightly"},
                                       {"destinationDatasetId", "d"},
                                       {"dataSourceId", "scheduled_query"},
                                       {"dataRefreshWindowDays", "3"},
                                       {"params", {{"query", "SELECT 1"}, {"limit", 5}, {"append", true}}}});
  // The text before the space is the project and the rest is the name. The id keeps both, yet the
  // name attribute must hold the second part alone, as the read URL is built from it.
  ASSERT_TRUE(f.h->Import("p " + name));
  EXPECT_EQ(f.h->State()->id, "p " + name) << "the space stays";
  EXPECT_EQ(f.h->Attr("name"), name);
  // The number 5 and the boolean true are stored as their JSON text; strings such as the query are
  // taken as they are, since dumping them would add quotes.
  EXPECT_EQ(f.h->Attr("params.limit"), "5");
  EXPECT_EQ(f.h->Attr("params.append"), "true");
  EXPECT_EQ(f.h->Attr("data_refresh_window_days"), "3");

  // Configured as the same texts, they plan nothing.
  EngineFixture g;
  ASSERT_TRUE(StartStavrumDataTransferConfig(g));
  json config = kStavrumDataTransferConfigConfig;
  config["params"] = {{"query", "SELECT 1"}, {"limit", "5"}, {"append", "true"}};
  ASSERT_TRUE(g.h->Apply(config));
  // Stands in for a service that turns the texts into native values: the stored object is copied,
  // its params are replaced, and it is put back before the refresh. The plan then compares the
  // configured "5" with a 5 read as text.
  json stored = *g.cloud->Resource("transfer/v1/" + g.h->Attr("name"));
  stored["params"] = {{"query", "SELECT 1"}, {"limit", 5}, {"append", true}};
  g.cloud->Put("transfer/v1/" + g.h->Attr("name"), stored);
  ASSERT_TRUE(g.h->Refresh());
  auto plan = g.h->Plan(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());
}

// The name holds the location, which only the create URL takes: an
// imported configuration keeps it, in either import form.
TEST(StavrumDataTransferConfig, AnImportTakesTheLocationFromTheName) {
  EngineFixture f;
  ASSERT_TRUE(StartStavrumDataTransferConfig(f));
  // EU, because US is the default: a location lost in the import would go unnoticed if the name
  // held US.
  const std::string name = "projects/p/locations/EU/transferConfigs/t";
  f.cloud->Put("transfer/v1/" + name, {{"name", name},
                                       {"displayName", "nightly"},
                                       {"destinationDatasetId", "d"},
                                       {"dataSourceId", "scheduled_query"},
                                       {"params", {{"query", "SELECT 1"}}}});
  json config = kStavrumDataTransferConfigConfig;
  config["location"] = "EU";
  // The first form matches the pattern with a project in front, the second the one for the name
  // alone; both patterns capture EU from the name.
  for (const std::string& id : {"p " + name, name}) {
    SCOPED_TRACE(id);
    // Cleared so that the second import can't lean on the location left by the first.
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, id);
    EXPECT_EQ(f.h->Attr("location"), "EU");
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << plan.error().Message();
    // The location forces a new resource, so if the import had dropped it, it would be among the
    // keys printed here.
    EXPECT_TRUE(plan->Empty()) << ::testing::PrintToString(plan->RequiresNewKeys());
  }
}

}  // namespace
}  // namespace provider::analytics

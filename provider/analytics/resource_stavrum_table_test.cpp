/*
 * Runs the table resource through the provider harness on a fake cloud and checks both the
 * requests sent and the state kept. The fixture starts the cloud with one dataset, since creating
 * a table first looks that dataset up, and configures a provider that points at it. One test
 * follows a table from create to delete, one goes through the nested blocks and their defaults,
 * and one makes sure that bad configurations fail before any request goes out.
 */
#include "provider/analytics/resource_stavrum_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "provider/analytics/analytics_test_support.h"
#include "provider/analytics/stavrum_table_cloud_test.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/provider.h"

namespace provider::analytics {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Takes base by value, so the caller's object stays as it was. Members of extra replace those of
// the same name at the top level; nested objects aren't merged.
json With(json base, const json& extra) {
  base.update(extra);
  return base;
}

// Gives each test a fresh cloud, provider and harness, so no table or recorded request carries
// over from one test to the next.
class StavrumTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cloud and the provider are given the address of the same clock. A failed assertion here
    // ends SetUp, and the test body is then not run.
    std::optional<core::TestCloud> c = core::StartTestCloud({.routes = analyticstest::StavrumTableRoutes()}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    transport = std::move(c->transport);
    // The dataset the tables are kept in.
    cloud->Put("stavrum/v2/projects/p/datasets/d",
               {{"datasetReference", {{"projectId", "p"}, {"datasetId", "d"}}}, {"id", "p:d"}});
    core::LoadEnv env{.baseTransport = transport, .clock = &clock};
    provider = core::providerWithoutTables(env);
    // Registers a copy of the one resource under test in a provider that starts without the
    // tables.
    provider->resources.emplace("zentara_stavrum_table", *resourceStavrumTable());
    h.emplace(*provider, "zentara_stavrum_table");
    // The custom endpoint sends the client's requests to the fake cloud, and the project set here
    // is the one used where a configuration or import id names none.
    platform::Status configured = h->Configure(
        {{"access_token", "tok-table"}, {"project", "p"}, {"stavrum_custom_endpoint", cloud->URL() + "stavrum/v2/"}});
    ASSERT_TRUE(configured) << configured.error().What();
  }
  // Returns the body of the last matching request, as later matches overwrite earlier ones; null
  // means no such request or an empty body. The names are those of the fake's routes, so an insert
  // is found under "tables.create" although the client calls it "tables.insert".
  json Sent(std::string_view method) const {
    json out;
    for (const auto& r : cloud->Requests())
      if (r.method == method) out = r.body.empty() ? json() : json::parse(r.body);
    return out;
  }

  // Declared first and so destroyed last: the cloud and the provider hold its address.
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  platform::http::TransportPtr transport;
  std::shared_ptr<platform::vz::Provider> provider;
  std::optional<platform::vz::Harness> h;
};

// One table goes through its whole life here. The steps share config and the harness state, so
// each relies on the ones above it.
TEST_F(StavrumTableTest, CreatesPutsTheWholeTableImportsAndDeletes) {
  json config = {{"table_id", "t"},
                 {"dataset_id", "d"},
                 {"schema", R"([{"type": "STRING", "name": "a"}, {"name": "b", "type": "INT64", "mode": "REQUIRED"}])"},
                 {"clustering", {"b", "a"}}};
  ASSERT_TRUE(h->Apply(config));
  // The plan reads the dataset the table goes into, then the create posts it.
  EXPECT_THAT(analyticstest::Trace(*cloud), ElementsAre("GET /stavrum/v2/projects/p/datasets/d",
                                                        "POST /stavrum/v2/projects/p/datasets/d/tables",
                                                        "GET /stavrum/v2/projects/p/datasets/d/tables/t"));
  // The comparison is exact, so it also proves that unset members such as description and labels
  // stay out of the body.
  EXPECT_EQ(Sent("tables.create"),
            (json{{"tableReference", {{"projectId", "p"}, {"datasetId", "d"}, {"tableId", "t"}}},
                  {"schema",
                   {{"fields", {{{"name", "a"}, {"type", "STRING"}}, {{"mode", "REQUIRED"}, {"name", "b"}, {"type", "INT64"}}}}}},
                  {"clustering", {{"fields", {"b", "a"}}}}}));
  EXPECT_EQ(h->State()->id, "projects/p/datasets/d/tables/t");
  // The configured text had type before name and spaces between members; the state holds the
  // sorted, compact form.
  EXPECT_EQ(h->Attr("schema"), R"([{"name":"a","type":"STRING"},{"mode":"REQUIRED","name":"b","type":"INT64"}])");

  // The same two columns in the same order, written differently. This text stays in config for the
  // steps below.
  config["schema"] = R"([ {"name":"a", "type":"STRING"},
                          {"type":"INT64","mode":"REQUIRED","name":"b"} ])";
  auto same = h->Plan(config);
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_TRUE(same->Empty()) << "spacing and member order make no change";

  // Clears the trace so that the next check sees the update's requests alone.
  cloud->ClearRequests();
  config["description"] = "orders";
  auto updated = h->Apply(config);
  ASSERT_TRUE(updated) << updated.error().Message();
  EXPECT_FALSE(updated->RequiresNew());
  // No GET of the dataset comes first this time, as that lookup is for new tables.
  EXPECT_THAT(analyticstest::Trace(*cloud), ElementsAre("PUT /stavrum/v2/projects/p/datasets/d/tables/t",
                                                        "GET /stavrum/v2/projects/p/datasets/d/tables/t"));
  json put = Sent("tables.update");
  EXPECT_EQ(put["description"], "orders");
  EXPECT_EQ(put["clustering"], (json{{"fields", {"b", "a"}}})) << "the whole table goes with the PUT";
  EXPECT_TRUE(put.contains("schema"));

  // The same columns in another order must replace the table. With works on a copy, so config
  // keeps its own order.
  auto moved = h->Plan(With(config, {{"clustering", {"a", "b"}}}));
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_TRUE(moved->RequiresNew());

  // The short form leaves out the project, which is filled in from the provider. The description
  // was not part of the import id, so it must have come from reading the table.
  ASSERT_TRUE(h->Import("d/t"));
  EXPECT_EQ(h->State()->id, "projects/p/datasets/d/tables/t");
  EXPECT_EQ(h->Attr("project"), "p");
  EXPECT_EQ(h->Attr("description"), "orders");

  // Gone outside: the read drops it, and a delete of it succeeds.
  cloud->Remove("stavrum/v2/projects/p/datasets/d/tables/t");
  // The refresh below empties the state, so a copy is taken first. Putting it back lets the
  // destroy run for a table the cloud no longer has and get the 404 that must count as success.
  auto saved = h->State();
  ASSERT_TRUE(h->Refresh());
  EXPECT_FALSE(h->Exists());
  h->SetState(saved);
  cloud->ClearRequests();
  auto destroyed = h->Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().Message();
  EXPECT_FALSE(h->Exists());
  EXPECT_THAT(analyticstest::Trace(*cloud), ElementsAre("DELETE /stavrum/v2/projects/p/datasets/d/tables/t"));
}

// Creates a table for each kind of block, compares the one member of the body that the block turns
// into, and then plans again with the same configuration.
TEST_F(StavrumTableTest, BlocksSendTheirAlwaysSentMembersAndDefaults) {
  const struct {
    const char* name;
    json block;  // the configuration beside table_id and dataset_id
    const char* member;
    // The rows show which defaults are sent and which are not: the csv row expects the encoding
    // and delimiter, but neither the false switches nor the row count of 0. Numbers such as
    // 3600000 are expected as text.
    json sent;
  } cases[] = {
      {"a view defaults to legacy SQL", {{"view", json::array({{{"query", "SELECT 1"}}})}}, "view",
       {{"query", "SELECT 1"}, {"useLegacySql", true}}},
      {"a false legacy switch is sent", {{"view", json::array({{{"query", "SELECT 1"}, {"use_legacy_sql", false}}})}},
       "view", {{"query", "SELECT 1"}, {"useLegacySql", false}}},
      {"an empty quote and the external defaults",
       {{"external_data_configuration",
         json::array({{{"autodetect", true},
                       {"source_format", "CSV"},
                       {"source_uris", {"brim://b/*.csv"}},
                       {"csv_options", json::array({{{"quote", ""}}})}}})}},
       "externalDataConfiguration",
       {{"autodetect", true},
        {"sourceFormat", "CSV"},
        {"sourceUris", {"brim://b/*.csv"}},
        {"compression", "NONE"},
        {"csvOptions", {{"quote", ""}, {"encoding", "UTF-8"}, {"fieldDelimiter", ","}}}}},
      {"a sheets block",
       {{"external_data_configuration",
         json::array({{{"autodetect", false},
                       {"source_format", "ZENTARA_SHEETS"},
                       {"source_uris", {"https://sheets/x"}},
                       {"zentara_sheets_options", json::array({{{"range", "A1:B2"}, {"skip_leading_rows", 1}}})}}})}},
       "externalDataConfiguration",
       {{"autodetect", false},
        {"sourceFormat", "ZENTARA_SHEETS"},
        {"sourceUris", {"https://sheets/x"}},
        {"compression", "NONE"},
        {"zentaraSheetsOptions", {{"range", "A1:B2"}, {"skipLeadingRows", "1"}}}}},
      {"time partitioning",
       {{"time_partitioning", json::array({{{"type", "DAY"}, {"expiration_ms", 3600000}}})}},
       "timePartitioning", {{"type", "DAY"}, {"expirationMs", "3600000"}}},
      {"range partitioning",
       {{"range_partitioning",
         json::array({{{"field", "n"}, {"range", json::array({{{"start", 1}, {"end", 100}, {"interval", 10}}})}}})}},
       "rangePartitioning", {{"field", "n"}, {"range", {{"start", "1"}, {"end", "100"}, {"interval", "10"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json config = {{"table_id", "t"}, {"dataset_id", "d"}};
    config.update(c.block);
    auto applied = h->Apply(config);
    ASSERT_TRUE(applied) << applied.error().Message();
    json body = Sent("tables.create");
    EXPECT_EQ(body[c.member], c.sent) << body.dump();
    // A second plan without changes shows that the read restores what the request left out or
    // turned into text, such as the bound 10 that is sent as "10".
    auto again = h->Plan(config);
    ASSERT_TRUE(again) << again.error().Message();
    std::string diff;
    // Lists the differing attributes, so a failure tells which field didn't survive the round
    // trip.
    for (const auto& [k, a] : again->attributes) diff += k + ": " + a.old_value + " -> " + a.new_value + "\n";
    EXPECT_TRUE(again->Empty()) << diff;
    // Each case uses table id t again. Without the destroy the next one would be an update or a
    // replacement, not a plain create, and clearing the requests keeps an earlier body from being
    // mistaken for its own.
    ASSERT_TRUE(h->Destroy());
    cloud->ClearRequests();
  }
}

// Each case has one mistake in an otherwise usable configuration, and planning must already fail
// with a message containing the given text.
TEST_F(StavrumTableTest, RefusesWhatTheServiceCannotTake) {
  // A complete external block to build on. The cases override or add one member through With, so
  // the error can be traced to that member.
  const json sheets = {{"autodetect", true}, {"source_format", "ZENTARA_SHEETS"}, {"source_uris", {"u"}}};
  const struct {
    json block;
    const char* error;
  } cases[] = {
      {{{"schema", "[{"}}, "\"schema\" contains an invalid JSON: "},
      {{{"time_partitioning", json::array({{{"type", "HOUR"}}})}}, "to be one of"},
      {{{"clustering", {"a", "b", "c", "d", "e"}}}, "clustering"},
      {{{"external_data_configuration", json::array({With(sheets, {{"source_format", "csv"}})})}},
       "to be one of"},
      {{{"external_data_configuration",
         json::array({With(sheets, {{"zentara_sheets_options", json::array({json::object()})}})})}},
       "one of"},
      // A sheets block sets both of its fields.
      {{{"external_data_configuration",
         json::array({With(sheets, {{"zentara_sheets_options", json::array({{{"range", "A1:B2"}}})}})})}},
       "\"external_data_configuration.0.zentara_sheets_options.0.skip_leading_rows\": one of "
       "`external_data_configuration.0.zentara_sheets_options.0.skip_leading_rows` must be specified"},
      {{{"external_data_configuration",
         json::array({With(sheets, {{"zentara_sheets_options", json::array({{{"skip_leading_rows", 1}}})}})})}},
       "\"external_data_configuration.0.zentara_sheets_options.0.range\": one of "
       "`external_data_configuration.0.zentara_sheets_options.0.range` must be specified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block.dump());
    json config = {{"table_id", "t"}, {"dataset_id", "d"}};
    config.update(c.block);
    auto plan = h->Plan(config);
    // A plan that succeeds ends the test here, since there would be no error to read below.
    ASSERT_FALSE(plan);
    EXPECT_THAT(plan.error().Message(), HasSubstr(c.error));
  }
  // Checked after all the cases: not even the dataset lookup was sent, so the configuration checks
  // come before it.
  EXPECT_TRUE(cloud->Requests().empty());
}

}  // namespace
}  // namespace provider::analytics

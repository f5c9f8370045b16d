/*
 * Drives the connection descriptor through the engine against a fake cloud, from configuration to
 * request and from answer back to state. The tests cover the create URL and the update mask, what
 * an import recovers from the name alone, and the check of the database type. They share the
 * configuration builder below, and each starts its own fixture.
 */
#include "provider/analytics/resource_stavrum_connection_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/analytics/analytics_test_support.h"

namespace provider::analytics {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using ::testing::HasSubstr;

constexpr const char* kStavrumConnectionName = "projects/p/locations/US/connections/c1";

// Builds the smallest valid configuration and lays the extra members over it. The merge is by
// top-level key, so an extra cloud_sql would replace the whole block rather than one member of it.
json StavrumConnectionConfig(json extra = json::object()) {
  json c = {{"cloud_sql", json::array({{{"instance_id", "p:r:i"}, {"database", "db"}, {"type", "POSTGRES"}}})}};
  c.update(extra);
  return c;
}

TEST(StavrumConnection, TheServiceNamesItAndMasksTheChangedFields) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStavrumConnection, {{"StavrumConnectionBasePath", "connection/v1/"}}));
  const json stored = {{"name", kStavrumConnectionName},
                       {"description", "orders"},
                       {"hasCredential", true},
                       {"cloudSql", {{"instanceId", "p:r:i"}, {"database", "db"}, {"type", "POSTGRES"}}}};
  // The create is answered from the script, and the same object is put under the name's path for
  // the reads that follow. The name in that answer is what the state's id comes from.
  f.cloud->Script({.method = "connections.create"}, Answer::JSON(stored));
  f.cloud->Put(std::string("connection/v1/") + kStavrumConnectionName, stored);
  ASSERT_TRUE(f.h->Apply(StavrumConnectionConfig({{"description", "orders"}})));
  auto creates = f.Calls("connections.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].path, "/connection/v1/projects/p/locations/US/connections");
  EXPECT_EQ(core::Query(creates[0], "connectionId"), "") << "sent empty when unset";
  // Neither location nor connection_id appears in the body, as both are URL-only keys.
  EXPECT_EQ(f.Sent("connections.create"),
            (json{{"description", "orders"},
                  {"cloudSql", {{"instanceId", "p:r:i"}, {"database", "db"}, {"type", "POSTGRES"}}}}));
  EXPECT_EQ(f.h->State()->id, kStavrumConnectionName);
  EXPECT_EQ(f.h->Attr("name"), kStavrumConnectionName);
  EXPECT_EQ(f.h->Attr("has_credential"), "true");
  auto again = f.h->Plan(StavrumConnectionConfig({{"description", "orders"}}));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  // A cleared description goes in the mask only, so the service clears it.
  ASSERT_TRUE(f.h->Apply(StavrumConnectionConfig()));
  auto patches = f.Calls("connections.patch");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].path, std::string("/connection/v1/") + kStavrumConnectionName);
  EXPECT_EQ(core::Query(patches[0], "updateMask"), "description");
  EXPECT_FALSE(f.Sent("connections.patch").contains("description"));

  json database = StavrumConnectionConfig();
  // A change inside the block is masked by its top-level member: the mask says cloudSql, not
  // cloudSql.database, and the block is sent with it.
  database["cloud_sql"][0]["database"] = "db2";
  ASSERT_TRUE(f.h->Apply(database));
  EXPECT_EQ(core::Query(f.Calls("connections.patch").back(), "updateMask"), "cloudSql");
  EXPECT_EQ(f.Sent("connections.patch")["cloudSql"]["database"], "db2");

  // The answer without the block clears it.
  f.cloud->Put(std::string("connection/v1/") + kStavrumConnectionName, {{"name", kStavrumConnectionName}});
  // The stored object now holds a name and nothing else, so any other value seen after this import
  // comes from the name or is empty.
  ASSERT_TRUE(f.h->Import(kStavrumConnectionName));
  EXPECT_EQ(f.h->State()->id, kStavrumConnectionName);
  EXPECT_EQ(f.h->Attr("cloud_sql.0.database"), "");
  EXPECT_EQ(f.h->Attr("connection_id"), "c1") << "the name's last segment";

  ASSERT_TRUE(f.h->Destroy());
  ASSERT_EQ(f.Calls("connections.delete").size(), 1u);
  // The state is emptied by hand and the name imported again, so that a second destroy runs after
  // the first delete was sent.
  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Import(kStavrumConnectionName));
  ASSERT_TRUE(f.h->Destroy()) << "gone already counts as deleted";
}

// The location and the connection id shape only the create URL, and the
// name holds both: an imported connection keeps them, which its
// configuration then matches (the default location, an id left to the
// service included) with nothing taken on trust, and another location or
// id is another connection.
TEST(StavrumConnection, AnImportTakesTheLocationAndTheIdFromTheName) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStavrumConnection, {{"StavrumConnectionBasePath", "connection/v1/"}}));
  // The location goes into the imported name, whose id is c1 in each case; replaces tells whether
  // the configuration must then plan a new connection.
  struct Case {
    const char* location;
    json config;  // members over the made connection's configuration
    bool replaces;
  };
  // The second case leaves the id unset against a known c1, which plans nothing because the key is
  // computed. The third leaves out the location too, and the default US equals the imported one.
  // In the last two, a configured EU meets US and a configured c2 meets c1; both keys force a new
  // connection.
  const Case cases[] = {
      {"EU", {{"location", "EU"}, {"connection_id", "c1"}}, false},
      {"EU", {{"location", "EU"}}, false},
      {"US", json::object(), false},
      {"US", {{"connection_id", "c1"}}, false},
      {"US", {{"location", "EU"}}, true},
      {"US", {{"connection_id", "c2"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.location) + " " + c.config.dump());
    const std::string name = std::string("projects/p/locations/") + c.location + "/connections/c1";
    f.cloud->Put("connection/v1/" + name,
                 {{"name", name}, {"cloudSql", {{"instanceId", "p:r:i"}, {"database", "db"}, {"type", "POSTGRES"}}}});
    // The fixture is shared by the cases, so the state is cleared to keep the previous case's
    // location and id from passing for imported ones.
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(name));
    EXPECT_EQ(f.h->Attr("location"), c.location);
    EXPECT_EQ(f.h->Attr("connection_id"), "c1");
    auto plan = f.h->Plan(StavrumConnectionConfig(c.config));
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_EQ(plan->RequiresNew(), c.replaces) << ::testing::PrintToString(plan->RequiresNewKeys());
    // A replacement has changes by nature, so emptiness is asked just of the cases that keep the
    // connection.
    if (!c.replaces) {
      EXPECT_TRUE(plan->Empty());
    }
    EXPECT_EQ(plan->warnings, std::vector<std::string>{}) << "nothing is taken as configured";
  }
}

TEST(StavrumConnection, TheDatabaseTypeIsCaseSensitive) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStavrumConnection, {{"StavrumConnectionBasePath", "connection/v1/"}}));
  json lower = StavrumConnectionConfig();
  // Differs from the allowed POSTGRES in case alone. The plan itself must fail, with an error that
  // gives the key's path inside the list, cloud_sql.0.type.
  lower["cloud_sql"][0]["type"] = "postgres";
  auto plan = f.h->Plan(lower);
  ASSERT_FALSE(plan);
  EXPECT_THAT(plan.error().Message(), HasSubstr("expected cloud_sql.0.type to be one of"));
}

}  // namespace
}  // namespace provider::analytics

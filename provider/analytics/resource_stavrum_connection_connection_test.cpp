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
  f.cloud->Script({.method = "connections.create"}, Answer::JSON(stored));
  f.cloud->Put(std::string("connection/v1/") + kStavrumConnectionName, stored);
  ASSERT_TRUE(f.h->Apply(StavrumConnectionConfig({{"description", "orders"}})));
  auto creates = f.Calls("connections.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].path, "/connection/v1/projects/p/locations/US/connections");
  EXPECT_EQ(core::Query(creates[0], "connectionId"), "") << "sent empty when unset";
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
  database["cloud_sql"][0]["database"] = "db2";
  ASSERT_TRUE(f.h->Apply(database));
  EXPECT_EQ(core::Query(f.Calls("connections.patch").back(), "updateMask"), "cloudSql");
  EXPECT_EQ(f.Sent("connections.patch")["cloudSql"]["database"], "db2");

  // The answer without the block clears it.
  f.cloud->Put(std::string("connection/v1/") + kStavrumConnectionName, {{"name", kStavrumConnectionName}});
  ASSERT_TRUE(f.h->Import(kStavrumConnectionName));
  EXPECT_EQ(f.h->State()->id, kStavrumConnectionName);
  EXPECT_EQ(f.h->Attr("cloud_sql.0.database"), "");
  EXPECT_EQ(f.h->Attr("connection_id"), "") << "never read back";

  ASSERT_TRUE(f.h->Destroy());
  ASSERT_EQ(f.Calls("connections.delete").size(), 1u);
  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Import(kStavrumConnectionName));
  ASSERT_TRUE(f.h->Destroy()) << "gone already counts as deleted";
}

// The location shapes only the create URL, and the name holds it: an
// imported connection keeps its location, which its configuration then
// matches, also when it is the default.
TEST(StavrumConnection, AnImportTakesTheLocationFromTheName) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStavrumConnection, {{"StavrumConnectionBasePath", "connection/v1/"}}));
  for (const char* location : {"EU", "US"}) {
    SCOPED_TRACE(location);
    const std::string name = std::string("projects/p/locations/") + location + "/connections/c1";
    f.cloud->Put("connection/v1/" + name,
                 {{"name", name}, {"cloudSql", {{"instanceId", "p:r:i"}, {"database", "db"}, {"type", "POSTGRES"}}}});
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(name));
    EXPECT_EQ(f.h->Attr("location"), location);
    json config = StavrumConnectionConfig();
    if (std::string(location) != "US") config["location"] = location;
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << ::testing::PrintToString(plan->RequiresNewKeys());
  }
  auto moved = f.h->Plan(StavrumConnectionConfig({{"location", "EU"}}));
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_TRUE(moved->RequiresNew()) << "another location is another connection";
}

TEST(StavrumConnection, TheDatabaseTypeIsCaseSensitive) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStavrumConnection, {{"StavrumConnectionBasePath", "connection/v1/"}}));
  json lower = StavrumConnectionConfig();
  lower["cloud_sql"][0]["type"] = "postgres";
  auto plan = f.h->Plan(lower);
  ASSERT_FALSE(plan);
  EXPECT_THAT(plan.error().Message(), HasSubstr("expected cloud_sql.0.type to be one of"));
}

}  // namespace
}  // namespace provider::analytics

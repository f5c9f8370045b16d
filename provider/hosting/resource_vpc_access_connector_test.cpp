/*
 * Drives the connector type through plan, apply, refresh, import and destroy against a fake cloud
 * with a recorded clock. The first test follows one connector through its whole life, the second
 * covers the throughput limits and the short import ids, and the third covers a failed create and
 * an answer without a name. They share a start helper and a base configuration, but each test
 * builds its own fixture, so no cloud state passes between them.
 */
#include "provider/hosting/resource_vpc_access_connector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::hosting {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::OperationScript;
using ::testing::HasSubstr;

// Project "p" comes from the fixture; "r" and "c" come from the base configuration below.
constexpr const char* kVPCAccessConnectorFullName = "projects/p/locations/r/connectors/c";

::testing::AssertionResult StartVPCAccessConnector(EngineFixture& f) {
  // The provider's region "east1" differs on purpose from the configured "r", so a path shows
  // which of the two was used.
  return f.Start(kVPCAccessConnector, {{"VPCAccessBasePath", "vpcaccess/v1/"}}, {{"region", "east1"}});
}

// Keys in `extra` replace those of the base or are added to it, so {"max_throughput", 900} changes
// just that one value.
json VPCAccessConnectorConfig(json extra = json::object()) {
  json c = {{"name", "c"}, {"region", "r"}, {"network", "default"}, {"ip_cidr_range", "10.8.0.0/28"}};
  c.update(extra);
  return c;
}

TEST(VPCAccessConnector, CreatesByQueryNameAndReadsBackAfterAPause) {
  EngineFixture f;
  ASSERT_TRUE(StartVPCAccessConnector(f));
  auto applied = f.h->Apply(VPCAccessConnectorConfig());
  ASSERT_TRUE(applied) << applied.error().Message();

  const auto creates = f.Calls("connectors.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].path, "/vpcaccess/v1/projects/p/locations/r/connectors");
  EXPECT_EQ(core::Query(creates[0], "connectorId"), "c");
  // The configuration gives no throughput, so 200 and 1000 here are the schema defaults being
  // sent. Region is absent as well, since it is only part of the URL.
  EXPECT_EQ(json::parse(creates[0].body), (json{{"network", "default"},
                                                {"ipCidrRange", "10.8.0.0/28"},
                                                {"minThroughput", 200},
                                                {"maxThroughput", 1000}}))
      << "the name travels in the URL only";
  EXPECT_EQ(f.h->State()->id, kVPCAccessConnectorFullName);
  EXPECT_EQ(f.h->Attr("self_link"), kVPCAccessConnectorFullName);
  EXPECT_EQ(f.h->Attr("name"), "c");
  EXPECT_EQ(f.h->Attr("region"), "r");

  // The read-back comes five seconds after the finished operation, on the
  // provider's clock.
  const auto requests = f.cloud->Requests();
  // Create, operation poll and read-back make at least three requests; the check also keeps the
  // index `size() - 2` below in range.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[requests.size() - 2].method, "operations.get");
  EXPECT_EQ(requests.back().http_method, "GET");
  EXPECT_EQ(requests.back().path, std::string("/vpcaccess/v1/") + kVPCAccessConnectorFullName);
  const auto sleeps = f.clock.Sleeps();
  ASSERT_FALSE(sleeps.empty());
  EXPECT_EQ(sleeps.back(), std::chrono::seconds(5));
  // An empty plan shows that the decoder put the short name back; the full name in `name` would
  // call for a new connector.
  EXPECT_TRUE(f.h->Plan(VPCAccessConnectorConfig())->Empty());

  // Every key makes a new connector.
  auto moved = f.h->Plan(VPCAccessConnectorConfig({{"max_throughput", 900}}));
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_TRUE(moved->RequiresNew());

  // A throughput the service gives as its decimal text is the integer.
  json held = *f.cloud->Resource(std::string("vpcaccess/v1/") + kVPCAccessConnectorFullName);
  // One bound as text and one as a number: both must read back as 300.
  held["minThroughput"] = "300";
  held["maxThroughput"] = 300;
  f.cloud->Put(std::string("vpcaccess/v1/") + kVPCAccessConnectorFullName, held);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("min_throughput"), "300");
  EXPECT_EQ(f.h->Attr("max_throughput"), "300");

  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.cloud->Resource(std::string("vpcaccess/v1/") + kVPCAccessConnectorFullName));
}

TEST(VPCAccessConnector, ThroughputBoundsAndImportForms) {
  EngineFixture f;
  ASSERT_TRUE(StartVPCAccessConnector(f));
  // The values just outside each end of the allowed range 200 to 1000.
  for (int refused : {199, 1001}) {
    auto plan = f.h->Plan(VPCAccessConnectorConfig({{"min_throughput", refused}}));
    ASSERT_FALSE(plan) << refused;
    EXPECT_THAT(plan.error().Message(), HasSubstr("expected min_throughput to be in the range (200 - 1000)"));
  }
  // The schema does not order the two.
  EXPECT_TRUE(f.h->Plan(VPCAccessConnectorConfig({{"min_throughput", 1000}, {"max_throughput", 200}})));

  // Stored under the provider's own region, because the id "c" names none and must find the
  // connector through the default.
  f.cloud->Put("vpcaccess/v1/projects/p/locations/east1/connectors/c",
               {{"name", "projects/p/locations/east1/connectors/c"}, {"network", "n"}, {"ipCidrRange", "10.0.0.0/28"}});
  for (const char* id : {"east1/c", "c"}) {
    auto imported = f.h->Import(id);
    ASSERT_TRUE(imported) << id << ": " << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, "projects/p/locations/east1/connectors/c") << id;
    EXPECT_EQ(f.h->Attr("name"), "c");
    EXPECT_EQ(f.h->Attr("self_link"), "projects/p/locations/east1/connectors/c");
  }
}

TEST(VPCAccessConnector, AFailedOperationLeavesNoIdAndANamelessAnswerIsRefused) {
  EngineFixture f;
  ASSERT_TRUE(StartVPCAccessConnector(f));
  // The create request itself is accepted and its operation then fails, so the error comes from
  // the wait and no id may stay in the state.
  f.cloud->ScriptOperation({.error = {{"code", 9}, {"message", "range in use"}}});
  auto failed = f.h->Apply(VPCAccessConnectorConfig());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), HasSubstr("Error waiting to create Connector: "));
  EXPECT_FALSE(f.h->Exists());

  // An object without `name` is put at the connector's path, so the import finds it and fails in
  // the decoder, not for want of a resource.
  f.cloud->Put(std::string("vpcaccess/v1/") + kVPCAccessConnectorFullName, {{"network", "n"}});
  auto imported = f.h->Import(kVPCAccessConnectorFullName);
  ASSERT_FALSE(imported);
  EXPECT_THAT(imported.error().Message(), HasSubstr("the connector's answer has no name"));
}

}  // namespace
}  // namespace provider::hosting

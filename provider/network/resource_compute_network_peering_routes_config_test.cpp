#include "provider/network/resource_compute_network_peering_routes_config.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::ResourceRoute;

constexpr const char* kNet = "compute/v1/projects/p/global/networks/net-a";

::testing::AssertionResult StartRoutesConfig(EngineFixture& f) {
  f.adjust_routes = [](ResourceRoute& r) {
    r.list_verbs = {{.verb = "/updatePeering",
                     .member = "peerings",
                     .key = "name",
                     .http_method = "PATCH",
                     .element = "networkPeering",
                     .merge = true}};
  };
  auto ok = nettest::StartCompute(f, kComputeNetworkPeeringRoutesConfig);
  if (ok)
    f.cloud->Put(kNet, {{"name", "net-a"},
                        {"peerings",
                         {{{"name", "other"}, {"exportCustomRoutes", true}},
                          {{"name", "x"}, {"network", "projects/p/global/networks/net-b"},
                           {"exportCustomRoutes", true}, {"importCustomRoutes", false}}}}});
  return ok;
}

json Config(bool exportRoutes, bool importRoutes) {
  return {{"network", "net-a"}, {"peering", "x"}, {"export_custom_routes", exportRoutes},
          {"import_custom_routes", importRoutes}};
}

TEST(NetworkPeeringRoutesConfigTest, CreateAndUpdateSendBothSwitchesUnderTheNetworksKey) {
  EngineFixture f;
  ASSERT_TRUE(StartRoutesConfig(f));
  nettest::DebugLog log;
  auto created = f.h->Apply(Config(false, true));
  ASSERT_TRUE(created) << created.error().Message();
  auto calls = f.Calls("networks.updatePeering");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].http_method, "PATCH");
  EXPECT_EQ(calls[0].path, "/compute/v1/projects/p/global/networks/net-a/updatePeering");
  // A switch turned off is sent as false, or the entry would keep exporting.
  EXPECT_EQ(f.Sent("networks.updatePeering"),
            (json{{"networkPeering", {{"name", "x"}, {"exportCustomRoutes", false}, {"importCustomRoutes", true}}}}));
  EXPECT_EQ((*f.cloud->Resource(kNet))["peerings"][1]["exportCustomRoutes"], false);
  EXPECT_EQ(f.h->State()->id, "projects/p/global/networks/net-a/networkPeerings/x");
  EXPECT_EQ(f.h->Get("import_custom_routes"), true);
  EXPECT_NE(log.log.All().find("[DEBUG] Locked \"projects/p/global/networks/net-a/peerings\""), std::string::npos);
  EXPECT_NE(log.log.All().find("[DEBUG] Skipping item with name= \"other\", looking for \"x\")"), std::string::npos);

  ASSERT_TRUE(f.h->Apply(Config(true, false)));
  EXPECT_EQ(f.Sent("networks.updatePeering"),
            (json{{"networkPeering", {{"name", "x"}, {"exportCustomRoutes", true}, {"importCustomRoutes", false}}}}));
  EXPECT_EQ(f.h->Get("import_custom_routes"), false);
  EXPECT_EQ(f.h->Get("export_custom_routes"), true);
  auto again = f.h->Plan(Config(true, false));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
}

TEST(NetworkPeeringRoutesConfigTest, ReadMatchesTheEntryByNameAndAbsentSwitchesReadFalse) {
  EngineFixture f;
  ASSERT_TRUE(StartRoutesConfig(f));
  ASSERT_TRUE(f.h->Apply(Config(true, true)));
  // The service leaves false switches out.
  f.cloud->Put(kNet, {{"name", "net-a"}, {"peerings", {{{"name", "x"}}}}});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("export_custom_routes"), false);
  EXPECT_EQ(f.h->Get("import_custom_routes"), false);

  nettest::DebugLog log;
  f.cloud->Put(kNet, {{"name", "net-a"}, {"peerings", {{{"name", "y"}}}}});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_NE(log.log.All().find("[DEBUG] Removing ComputeNetworkPeeringRoutesConfig because it couldn't be matched."),
            std::string::npos);
}

TEST(NetworkPeeringRoutesConfigTest, DeleteOnlyForgetsAndImportTakesThreeShapes) {
  EngineFixture f;
  ASSERT_TRUE(StartRoutesConfig(f));
  ASSERT_TRUE(f.h->Apply(Config(true, false)));
  f.cloud->ClearRequests();
  nettest::DebugLog log;
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(f.cloud->Requests().empty());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_NE(log.log.All().find("[WARNING] Compute NetworkPeeringRoutesConfig resources cannot be deleted from VELT. "
                               "The resource projects/p/global/networks/net-a/networkPeerings/x will be removed"),
            std::string::npos);
  EXPECT_EQ((*f.cloud->Resource(kNet))["peerings"][1]["exportCustomRoutes"], true) << "the entry keeps its settings";

  for (const char* id : {"projects/p/global/networks/net-a/networkPeerings/x", "p/net-a/x", "net-a/x"}) {
    SCOPED_TRACE(id);
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, "projects/p/global/networks/net-a/networkPeerings/x");
    EXPECT_EQ(f.h->Attr("network"), "net-a");
    EXPECT_EQ(f.h->Get("export_custom_routes"), true);
  }
}

}  // namespace
}  // namespace provider::network

// The classic, the highly available and the external VPN gateway.
#include "provider/network/resource_compute_vpn_gateway.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"
#include "provider/network/resource_compute_external_vpn_gateway.h"
#include "provider/network/resource_compute_ha_vpn_gateway.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nettest::StartCompute;
using nlohmann::json;

// The expander keeps only the last segment of a region link: p1 in the first case is dropped and
// the provider's project p takes its place in both body and path. With no region configured the
// path still needs one and gets the provider's r1, while the body stays without the member.
TEST(VpnGatewayTest, TheRegionIsSentInGlobalFormAndTheUrlsTakeItsLastSegment) {
  const struct {
    json region;   // configured (null: none)
    const char* sent;  // body member (nullptr: absent)
    const char* path;
  } cases[] = {
      {"projects/p1/regions/r7", "projects/p/global/regions/r7", "/compute/v1/projects/p/regions/r7/targetVpnGateways"},
      {"r8", "projects/p/global/regions/r8", "/compute/v1/projects/p/regions/r8/targetVpnGateways"},
      {nullptr, nullptr, "/compute/v1/projects/p/regions/r1/targetVpnGateways"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh fixture for each case keeps the count of creates at one and lets every case use the
    // name gw1.
    EngineFixture f;
    ASSERT_TRUE(StartCompute(f, kComputeVpnGateway));
    json config = {{"name", "gw1"}, {"network", "default"}};
    // The key is added only when there is a region, so the last case tests a missing member and
    // not an explicit null.
    if (!c.region.is_null()) config["region"] = c.region;
    ASSERT_TRUE(f.h->Apply(config));
    auto calls = f.Calls("targetVpnGateways.create");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, c.path);
    json body = json::parse(calls[0].body);
    if (c.sent)
      EXPECT_EQ(body["region"], c.sent);
    else
      EXPECT_FALSE(body.contains("region"));
    auto again = f.h->Plan(config);
    ASSERT_TRUE(again);
    // A bare region matches the stored name; a link is compared as a
    // link, so only bare names plan nothing afterwards.
    if (!c.region.is_null() && c.region.get<std::string>().find('/') != std::string::npos) continue;
    EXPECT_TRUE(again->Empty()) << "a network of default against the stored link, the region against its name";
  }
}

// The service writes the id as a string of digits. The value fits a signed 64-bit integer but lies
// above 2^53, beyond which a double can no longer hold every integer.
TEST(VpnGatewayTest, TheServerIdIsAnIntegerAndABareImportTakesTheProviderDefaults) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeVpnGateway));
  // The gateway is put straight into the fake cloud, so no earlier apply has left a project or
  // region in the state; the import has to supply them.
  f.cloud->Put("compute/v1/projects/p/regions/r1/targetVpnGateways/gw1",
               {{"name", "gw1"},
                {"id", "8123456789012345678"},
                {"network", "projects/p/global/networks/default"},
                {"region", "https://www.zentaraapis.com/compute/v1/projects/p/regions/r1"}});
  ASSERT_TRUE(f.h->Import("gw1"));
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/r1/targetVpnGateways/gw1");
  EXPECT_EQ(f.h->Attr("project"), "p");
  // The stored region is a full link; reading it back must leave only r1.
  EXPECT_EQ(f.h->Attr("region"), "r1");
  EXPECT_EQ(f.h->Get("gateway_id"), json(8123456789012345678LL));
}

TEST(HaVpnGatewayTest, EmptyInterfacesAreLeftOutAndNamesChecked) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeHaVpnGateway));
  ASSERT_TRUE(f.h->Apply({{"name", "ha1"}, {"network", "default"}}));
  json stored = *f.cloud->Resource("compute/v1/projects/p/regions/r1/vpnGateways/ha1");
  // Three shapes are mixed here: a numeric id of 0, an empty object and an id given as the string
  // "1". The read must keep the first, drop the second and turn the third into the number 1, with
  // the order unchanged.
  stored["vpnInterfaces"] = {{{"id", 0}, {"ipAddress", "1.1.1.1"}}, json::object(), {{"id", "1"}, {"ipAddress", "2.2.2.2"}}};
  f.cloud->Put("compute/v1/projects/p/regions/r1/vpnGateways/ha1", stored);
  // As scripted: the service itself leaves an id of 0 and an empty entry out.
  f.cloud->Script({.http_method = "GET", .path = "/compute/v1/projects/p/regions/r1/vpnGateways/ha1"},
                  torvane_testing::fakecloud::Answer::JSON(stored));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("vpn_interfaces"),
            (json{{{"id", 0}, {"ip_address", "1.1.1.1"}}, {{"id", 1}, {"ip_address", "2.2.2.2"}}}));

  // Clearing the earlier traffic makes the final check on an empty method list speak for the
  // refused plans alone.
  f.cloud->ClearRequests();
  // In turn: an upper-case letter, a leading digit, a trailing hyphen and an empty name. Each must
  // fail while planning, before a request goes out.
  for (const char* bad : {"Ha1", "1ha", "ha-", ""}) {
    EXPECT_FALSE(f.h->Plan({{"name", bad}, {"network", "default"}})) << bad;
  }
  EXPECT_TRUE(f.Methods().empty());
}

// Empty strings and a zero are treated differently: the empty type and the empty address are left
// out of the body, whereas id 0 has to be sent because it names a real interface.
TEST(ExternalVpnGatewayTest, InterfaceZeroIsSentAndTheRedundancyTypeIsCaseSensitive) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeExternalVpnGateway));
  ASSERT_TRUE(f.h->Apply({{"name", "ex1"}, {"redundancy_type", ""}, {"interface", {{{"id", 0}, {"ip_address", ""}}}}}));
  EXPECT_EQ(f.Sent("externalVpnGateways.create"), (json{{"name", "ex1"}, {"interfaces", {{{"id", 0}}}}}))
      << "an empty type is not sent, interface 0 is";

  // The service leaves the number 0 out: interface 0 without an address is
  // answered as {} and is still the interface configured.
  json stored = *f.cloud->Resource("compute/v1/projects/p/global/externalVpnGateways/ex1");
  stored["interfaces"] = json::array({json::object()});
  f.cloud->Script({.http_method = "GET", .path = "/compute/v1/projects/p/global/externalVpnGateways/ex1"},
                  torvane_testing::fakecloud::Answer::JSON(stored));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("interface"), (json{{{"id", 0}}}));
  // The configuration is the one applied above, empty strings included, so a difference could only
  // come from how {} was read back.
  auto again = f.h->Plan({{"name", "ex1"}, {"redundancy_type", ""}, {"interface", {{{"id", 0}, {"ip_address", ""}}}}});
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << "the gateway is not replaced for its interface 0";

  // A lower-case spelling must be refused by the plan and not be converted.
  EXPECT_FALSE(f.h->Plan({{"name", "ex2"}, {"redundancy_type", "two_ips_redundancy"}}));
}

}  // namespace
}  // namespace provider::network

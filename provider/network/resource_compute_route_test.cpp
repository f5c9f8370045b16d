#include "provider/network/resource_compute_route.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::ResourceRoute;

json Route(json extra) {
  json c = {{"name", "rt1"}, {"dest_range", "10.1.0.0/16"}, {"network", "default"}};
  c.update(extra);
  return c;
}

class RouteTest : public ::testing::Test {
 protected:
  void Start(json settings = nettest::kSettings) {
    ASSERT_TRUE(f.Start(kComputeRoute, {{"ComputeBasePath", "compute/v1/"}}, settings));
    f.cloud->AddRoute({.collection = "compute/v1/projects/{project}/zones/{zone}/instances",
                       .object = "compute/v1/projects/{project}/zones/{zone}/instances/{instance}",
                       .operations = ResourceRoute::Operations::kCompute,
                       .base = "compute/v1/"});
    f.cloud->Put("compute/v1/projects/p/zones/z9/instances/vm1",
                 {{"name", "vm1"},
                  {"selfLink", "https://www.zentaraapis.com/compute/v1/projects/p/zones/z9/instances/vm1"}});
    nettest::HoldNetworks(f, {"default"});
  }
  EngineFixture f;
};

TEST_F(RouteTest, TheDefaultGatewayWordIsExpandedAndReadsBackWithoutADiff) {
  Start();
  auto config = Route({{"next_hop_gateway", "default-internet-gateway"}});
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(f.Sent("routes.create")["nextHopGateway"], "projects/p/global/gateways/default-internet-gateway");
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
}

TEST_F(RouteTest, AnInstanceByNameAndZoneIsFetchedAndItsLinkSent) {
  Start();
  auto config = Route({{"next_hop_instance", "vm1"}, {"next_hop_instance_zone", "z9"}});
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  // The plan looks the instance up as the create does, then the create.
  ASSERT_EQ(f.Calls("instances.get").size(), 2u);
  for (const auto& get : f.Calls("instances.get")) EXPECT_EQ(get.path, "/compute/v1/projects/p/zones/z9/instances/vm1");
  EXPECT_EQ(f.Sent("routes.create")["nextHopInstance"],
            "https://www.zentaraapis.com/compute/v1/projects/p/zones/z9/instances/vm1");
  EXPECT_EQ(f.h->Attr("next_hop_instance"), "projects/p/zones/z9/instances/vm1");
  EXPECT_EQ(f.h->Attr("next_hop_instance_zone"), "z9");
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
  // Without the zone in the configuration, the zone the read recovered holds.
  auto bare = f.h->Plan(Route({{"next_hop_instance", "vm1"}}));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->Empty());
}

TEST_F(RouteTest, AnInstanceNextHopThatCannotBeResolvedSendsNothing) {
  Start({{"region", "r1"}});
  auto nozone = f.h->Apply(Route({{"next_hop_instance", "vm1"}}));
  ASSERT_FALSE(nozone);
  EXPECT_NE(nozone.error().Message().find("A zone must be specified"), std::string::npos)
      << nozone.error().Message();
  auto missing = f.h->Apply(Route({{"next_hop_instance", "vm2"}, {"next_hop_instance_zone", "z9"}}));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(f.Calls("routes.create").empty());
  EXPECT_FALSE(f.h->Exists());
}

TEST_F(RouteTest, PriorityAndNextHopRules) {
  Start();
  ASSERT_TRUE(f.h->Apply(Route({{"next_hop_ip", "10.0.0.5"}, {"priority", 0}})));
  EXPECT_EQ(f.Sent("routes.create")["priority"], 0);
  auto changed = f.h->Plan(Route({{"next_hop_ip", "10.0.0.5"}, {"priority", 10}}));
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->RequiresNew());
  auto tagged = f.h->Plan(Route({{"next_hop_ip", "10.0.0.5"}, {"priority", 0}, {"tags", {"a"}}}));
  ASSERT_TRUE(tagged);
  EXPECT_TRUE(tagged->RequiresNew());

  const json invalid[] = {Route(json::object()), Route({{"next_hop_ip", "10.0.0.5"}, {"next_hop_gateway", "x"}})};
  for (const json& c : invalid) {
    f.h->SetState(std::nullopt);
    f.cloud->ClearRequests();
    EXPECT_FALSE(f.h->Apply(c)) << c.dump();
    EXPECT_TRUE(f.Methods().empty()) << "refused before any request";
  }

  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Apply(Route({{"name", "rt2"}, {"next_hop_vpn_tunnel", "tun1"}})));
  EXPECT_EQ(f.Sent("routes.create")["nextHopVpnTunnel"], "projects/p/regions/r1/vpnTunnels/tun1");
  EXPECT_EQ(f.Sent("routes.create")["priority"], 1000);
}

}  // namespace
}  // namespace provider::network

// The network group's nine types through one table: create (body and URL),
// the plan after it, import, the 404 read, delete of a present and of a gone
// object, against the fake compute API on a fake clock.
#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"
#include "provider/network/resource_compute_address.h"
#include "provider/network/resource_compute_external_vpn_gateway.h"
#include "provider/network/resource_compute_firewall.h"
#include "provider/network/resource_compute_global_address.h"
#include "provider/network/resource_compute_global_network_endpoint_group.h"
#include "provider/network/resource_compute_ha_vpn_gateway.h"
#include "provider/network/resource_compute_interconnect_attachment.h"
#include "provider/network/resource_compute_network.h"
#include "provider/network/resource_compute_network_endpoint_group.h"
#include "provider/network/resource_compute_packet_mirroring.h"
#include "provider/network/resource_compute_route.h"
#include "provider/network/resource_compute_subnetwork.h"
#include "provider/network/resource_compute_vpn_gateway.h"
#include "provider/network/resource_compute_vpn_tunnel.h"
#include "provider/network/network_test_support.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using nettest::DebugLog;
using nettest::StartCompute;

struct Case {
  const core::ResourceDescriptor* d;
  const char* label;   // the read's not-found label
  json config;
  const char* create;  // method of the create
  const char* path;    // its path below the fake's root
  json body;           // what it sends
  const char* id;
  const char* import;  // a short import id giving the same id
  const char* network = nullptr;  // the network it is made on, which the fake holds
};

std::vector<Case> Cases() {
  return {
      {&kComputeNetwork, "ComputeNetwork", {{"name", "n1"}}, "networks.create", "/compute/v1/projects/p/global/networks",
       {{"name", "n1"}, {"autoCreateSubnetworks", true}}, "projects/p/global/networks/n1", "p/n1"},
      {&kComputeRoute, "ComputeRoute",
       {{"name", "rt1"}, {"dest_range", "10.1.0.0/16"}, {"network", "default"}, {"next_hop_ip", "10.0.0.5"}},
       "routes.create", "/compute/v1/projects/p/global/routes",
       {{"name", "rt1"},
        {"destRange", "10.1.0.0/16"},
        {"network", "projects/p/global/networks/default"},
        {"priority", 1000},
        {"nextHopIp", "10.0.0.5"}},
       "projects/p/global/routes/rt1", "rt1", "default"},
      {&kComputeAddress, "ComputeAddress", {{"name", "a1"}}, "addresses.create",
       "/compute/v1/projects/p/regions/r1/addresses", {{"name", "a1"}, {"addressType", "EXTERNAL"}},
       "projects/p/regions/r1/addresses/a1", "r1/a1"},
      {&kComputeGlobalAddress, "ComputeGlobalAddress", {{"name", "ga1"}, {"prefix_length", 16}}, "addresses.create",
       "/compute/v1/projects/p/global/addresses", {{"name", "ga1"}, {"prefixLength", 16}},
       "projects/p/global/addresses/ga1", "ga1"},
      {&kComputeVpnGateway, "ComputeVpnGateway", {{"name", "gw1"}, {"network", "default"}},
       "targetVpnGateways.create", "/compute/v1/projects/p/regions/r1/targetVpnGateways",
       {{"name", "gw1"}, {"network", "projects/p/global/networks/default"}},
       "projects/p/regions/r1/targetVpnGateways/gw1", "gw1"},
      {&kComputeHaVpnGateway, "ComputeHaVpnGateway", {{"name", "ha1"}, {"network", "default"}, {"region", "r2"}},
       "vpnGateways.create", "/compute/v1/projects/p/regions/r2/vpnGateways",
       {{"name", "ha1"}, {"network", "projects/p/global/networks/default"}, {"region", "projects/p/global/regions/r2"}},
       "projects/p/regions/r2/vpnGateways/ha1", "p/r2/ha1"},
      {&kComputeExternalVpnGateway, "ComputeExternalVpnGateway",
       {{"name", "ex1"},
        {"redundancy_type", "SINGLE_IP_INTERNALLY_REDUNDANT"},
        {"interface", {{{"id", 0}, {"ip_address", "8.8.8.8"}}}}},
       "externalVpnGateways.create", "/compute/v1/projects/p/global/externalVpnGateways",
       {{"name", "ex1"},
        {"redundancyType", "SINGLE_IP_INTERNALLY_REDUNDANT"},
        {"interfaces", {{{"id", 0}, {"ipAddress", "8.8.8.8"}}}}},
       "projects/p/global/externalVpnGateways/ex1", "ex1"},
      {&kComputeNetworkEndpointGroup, "ComputeNetworkEndpointGroup",
       {{"name", "neg1"}, {"network", "default"}, {"default_port", 90}}, "networkEndpointGroups.create",
       "/compute/v1/projects/p/zones/r1-a/networkEndpointGroups",
       {{"name", "neg1"},
        {"networkEndpointType", "KESH_VM_IP_PORT"},
        {"network", "projects/p/global/networks/default"},
        {"defaultPort", 90}},
       "projects/p/zones/r1-a/networkEndpointGroups/neg1", "r1-a/neg1"},
      {&kComputeGlobalNetworkEndpointGroup, "ComputeGlobalNetworkEndpointGroup",
       {{"name", "gneg1"}, {"network_endpoint_type", "INTERNET_FQDN_PORT"}}, "networkEndpointGroups.create",
       "/compute/v1/projects/p/global/networkEndpointGroups",
       {{"name", "gneg1"}, {"networkEndpointType", "INTERNET_FQDN_PORT"}},
       "projects/p/global/networkEndpointGroups/gneg1", "gneg1"},
      {&kComputeVpnTunnel, "ComputeVpnTunnel",
       {{"name", "tun1"}, {"shared_secret", "x"}, {"vpn_gateway", "ha1"}, {"vpn_gateway_interface", 1}},
       "vpnTunnels.create", "/compute/v1/projects/p/regions/r1/vpnTunnels",
       {{"name", "tun1"},
        {"sharedSecret", "x"},
        {"vpnGateway", "projects/p/regions/r1/vpnGateways/ha1"},
        {"vpnGatewayInterface", 1},
        {"ikeVersion", 2}},
       "projects/p/regions/r1/vpnTunnels/tun1", "r1/tun1"},
      {&kComputeFirewall, "ComputeFirewall",
       {{"name", "fw1"}, {"network", "default"}, {"deny", {{{"protocol", "icmp"}}}}}, "firewalls.create",
       "/compute/v1/projects/p/global/firewalls",
       {{"name", "fw1"},
        {"network", "projects/p/global/networks/default"},
        {"denied", {{{"IPProtocol", "icmp"}}}},
        {"priority", 1000},
        {"logConfig", {{"enable", false}}}},
       "projects/p/global/firewalls/fw1", "p/fw1"},
      {&kComputeSubnetwork, "ComputeSubnetwork", {{"name", "s1"}, {"network", "n1"}, {"ip_cidr_range", "10.0.0.0/24"}},
       "subnetworks.create", "/compute/v1/projects/p/regions/r1/subnetworks",
       {{"name", "s1"},
        {"network", "projects/p/global/networks/n1"},
        {"ipCidrRange", "10.0.0.0/24"},
        {"logConfig", {{"enable", false}}}},
       "projects/p/regions/r1/subnetworks/s1", "s1", "n1"},
      {&kComputePacketMirroring, "ComputePacketMirroring",
       {{"name", "pm1"},
        {"network", {{{"url", "n1"}}}},
        {"collector_ilb", {{{"url", "fr1"}}}},
        {"mirrored_resources", {{{"tags", {"web"}}}}}},
       "packetMirrorings.create", "/compute/v1/projects/p/regions/r1/packetMirrorings",
       {{"name", "pm1"},
        {"network", {{"url", "projects/p/global/networks/n1"}}},
        {"collectorIlb", {{"url", "projects/p/regions/r1/forwardingRules/fr1"}}},
        {"mirroredResources", {{"tags", {"web"}}}}},
       "projects/p/regions/r1/packetMirrorings/pm1", "p/r1/pm1"},
      {&kComputeInterconnectAttachment, "ComputeInterconnectAttachment", {{"name", "att1"}, {"router", "rt1"}},
       "interconnectAttachments.create", "/compute/v1/projects/p/regions/r1/interconnectAttachments",
       {{"name", "att1"}, {"adminEnabled", true}, {"router", "projects/p/regions/r1/routers/rt1"}},
       "projects/p/regions/r1/interconnectAttachments/att1", "r1/att1"},
  };
}

TEST(NetworkTypes, CreateReadImportAndDelete) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(c.d->type));
    EngineFixture f;
    ASSERT_TRUE(StartCompute(f, *c.d));
    if (c.network) nettest::HoldNetworks(f, {c.network});
    auto created = f.h->Apply(c.config);
    ASSERT_TRUE(created) << created.error().Message();
    auto calls = f.Calls(c.create);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, c.path);
    EXPECT_EQ(json::parse(calls[0].body), c.body);
    EXPECT_EQ(f.h->State()->id, c.id);
    EXPECT_EQ(f.h->Attr("project"), "p");
    if (core::enginetest::FieldOf(*c.d, "self_link")) {
      EXPECT_EQ(f.h->Attr("self_link"), torvane_testing::fakecloud::ComputeLinkRoot() + c.id);
    }
    auto again = f.h->Plan(c.config);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE(again->Empty()) << "the second plan changes nothing";

    // An import by the short form finds the same object and plans nothing.
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(c.import));
    EXPECT_EQ(f.h->State()->id, c.id);
    auto imported = f.h->Plan(c.config);
    ASSERT_TRUE(imported) << imported.error().Message();
    // A field the service never gives back (the tunnel's secret) is unknown
    // after an import; everything else plans nothing.
    bool inputOnly = false;
    for (const core::Field& field : c.d->fields) inputOnly |= (field.flags & core::F::InputOnly) != 0;
    if (!inputOnly) {
      EXPECT_TRUE(imported->Empty()) << "after the import";
    }

    ASSERT_TRUE(f.h->Destroy());
    EXPECT_FALSE(f.cloud->Resource("compute/v1/" + std::string(c.id))) << "deleted on the server";
    EXPECT_FALSE(f.h->Exists());

    // Gone behind our back: the read drops it with a warning, the delete of
    // a gone object succeeds.
    ASSERT_TRUE(f.h->Apply(c.config));
    f.cloud->Remove("compute/v1/" + std::string(c.id));
    {
      DebugLog debug;
      ASSERT_TRUE(f.h->Refresh());
      EXPECT_TRUE(debug.log.Has(std::string("[WARN] Removing ") + c.label + " \"" + c.id + "\" because it's gone"))
          << debug.log.All();
    }
    EXPECT_FALSE(f.h->Exists());
    ASSERT_TRUE(f.h->Apply(c.config));
    f.cloud->Remove("compute/v1/" + std::string(c.id));
    EXPECT_TRUE(f.h->Destroy()) << "a 404 on delete is deleted";
  }
}

TEST(NetworkTypes, AForbiddenReadIsAnErrorAndKeepsTheObject) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeNetwork));
  ASSERT_TRUE(f.h->Apply({{"name", "n1"}}));
  f.cloud->Script({.method = "networks.get"}, Answer::Error(403, "denied", "forbidden"));
  auto denied = f.h->Refresh();
  ASSERT_FALSE(denied);
  EXPECT_NE(denied.error().Message().find("denied"), std::string::npos) << denied.error().Message();
  EXPECT_TRUE(f.h->Exists());
}

TEST(NetworkTypes, AFailedCreateWaitClearsTheIdATimedOutOneKeepsIt) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeVpnGateway));
  f.cloud->ScriptOperation({.error = {{"errors", {{{"code", "QUOTA_EXCEEDED"}, {"message", "quota"}}}}}});
  auto failed = f.h->Apply({{"name", "gw1"}, {"network", "default"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "Error waiting to create VpnGateway: Error waiting for Creating VpnGateway: quota\n");
  EXPECT_FALSE(f.h->Exists());

  f.cloud->ScriptOperation({.never = true});
  auto slow = f.h->Apply({{"name", "gw2"}, {"network", "default"}, {"timeouts", {{"create", "90s"}}}});
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().Message().find("timeout: 1m0s"), std::string::npos)
      << "90 seconds wait one minute: " << slow.error().Message();
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/r1/targetVpnGateways/gw2");
}

TEST(NetworkTypes, ADoneOperationIsNotPolled) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeGlobalNetworkEndpointGroup, 0));
  ASSERT_TRUE(f.h->Apply({{"name", "g1"}, {"network_endpoint_type", "INTERNET_IP_PORT"}}));
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"networkEndpointGroups.create", "networkEndpointGroups.get"}));
}

}  // namespace
}  // namespace provider::network

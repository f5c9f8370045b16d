/*
 * Checks the tunnel at two levels: the validator and the link lookup are called directly, while
 * creation, update and import run through the engine against a fake cloud. The engine tests seed
 * or edit stored objects to imitate what the service answers, then compare the requests sent, the
 * state and the next plan. Most configurations start from one shared helper that supplies the
 * required fields and a classic gateway.
 */
#include "provider/network/resource_compute_vpn_tunnel.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nettest::DebugLog;
using nettest::StartCompute;
using nlohmann::json;

// Keys in extra replace the defaults of the same name, which lets a test swap the bare gw1 for a
// gateway link.
json Tunnel(json extra) {
  json c = {{"name", "t1"}, {"shared_secret", "s3cr3t-value"}, {"target_vpn_gateway", "gw1"}};
  c.update(extra);
  return c;
}

TEST(VpnTunnelTest, PeerAddressesInReservedRangesAreRefused) {
  const struct {
    const char* ip;
    const char* error;  // "" when accepted
  } cases[] = {
      {"10.20.30.40", "address is invalid (is between \"10.0.0.0\" and \"10.255.255.255\", conflicting with RFC5735)"},
      {"172.31.255.255",
       "address is invalid (is between \"172.16.0.0\" and \"172.31.255.255\", conflicting with RFC5735)"},
      {"172.32.0.0", ""},
      {"192.0.1.7", ""},
      {"100.64.0.1", ""},
      {"255.255.255.255",
       "address is invalid (is between \"240.0.0.0\" and \"255.255.255.255\", conflicting with RFC5735)"},
      {"0.0.0.0", "address is invalid (is between \"0.0.0.0\" and \"0.255.255.255\", conflicting with RFC5735)"},
      {"::ffff:10.0.0.1", "address is invalid (is between \"10.0.0.0\" and \"10.255.255.255\", conflicting with RFC5735)"},
      {"2001:db8::1", ""},
      {"not-an-ip", "could not parse \"not-an-ip\" to IP address"},
  };
  for (const auto& c : cases) {
    auto d = validatePeerAddr(json(c.ip), "peer_ip");
    EXPECT_TRUE(d.warnings.empty());
    if (*c.error == '\0') {
      EXPECT_TRUE(d.errors.empty()) << c.ip;
    } else {
      // Exactly one error is expected even where two ranges hold the address, as with
      // 255.255.255.255.
      ASSERT_EQ(d.errors.size(), 1u) << c.ip;
      EXPECT_EQ(d.errors[0].Message(), c.error);
    }
  }
  EXPECT_EQ(invalidPeerAddrs().size(), 15u);

  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeVpnTunnel));
  // This runs the validator through the field table, which the direct calls above do not touch.
  EXPECT_FALSE(f.h->Plan(Tunnel({{"peer_ip", "10.20.30.40"}}))) << "refused before any request";
  EXPECT_TRUE(f.Methods().empty());
}

TEST(VpnTunnelTest, CreateSendsTheSecretOnceMaskedInEveryLogAndLabelsTwice) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeVpnTunnel));
  // The log capture has to exist before the apply, or the lines written during the create would be
  // missed.
  DebugLog debug;
  auto config = Tunnel({{"peer_ip", "8.8.8.8"},
                        {"vpn_gateway_interface", 0},
                        {"router", "r1"},
                        {"labels", {{"env", "prod"}}},
                        {"local_traffic_selector", {"10.0.0.0/8"}}});
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  json sent = f.Sent("vpnTunnels.create");
  // The body is compared as a whole, so an extra member fails too. It shows interface 0 being
  // sent, the IKE version defaulting to 2, and the gateway as a relative link next to the router
  // as a full URL. No region appears, since none was configured.
  EXPECT_EQ(sent, (json{{"name", "t1"},
                        {"sharedSecret", "s3cr3t-value"},
                        {"targetVpnGateway", "projects/p/regions/r1/targetVpnGateways/gw1"},
                        {"vpnGatewayInterface", 0},
                        {"router", f.cloud->URL() + "compute/v1/projects/p/regions/r1/routers/r1"},
                        {"peerIp", "8.8.8.8"},
                        {"ikeVersion", 2},
                        {"localTrafficSelector", {"10.0.0.0/8"}},
                        {"labels", {{"env", "prod"}}}}));
  // The second sending of the labels must carry a fingerprint that is not empty; its value is left
  // open.
  json labels = f.Sent("vpnTunnels.setLabels");
  EXPECT_EQ(labels["labels"], (json{{"env", "prod"}}));
  EXPECT_TRUE(labels["labelFingerprint"].is_string() && !labels["labelFingerprint"].get<std::string>().empty());
  EXPECT_TRUE(debug.log.Has("[DEBUG] Creating new VpnTunnel: ")) << debug.log.All();
  EXPECT_TRUE(debug.log.Has("\"sharedSecret\":\"<redacted>\"")) << debug.log.All();
  EXPECT_EQ(debug.log.All().find("s3cr3t-value"), std::string::npos)
      << "the secret reaches no log line nor dump: " << debug.log.All();
  EXPECT_EQ(f.h->Attr("shared_secret"), "s3cr3t-value") << "the read leaves the configured secret";

  // The API reports a hash; the plan afterwards is empty.
  json stored = *f.cloud->Resource("compute/v1/projects/p/regions/r1/vpnTunnels/t1");
  // The stored object still has the secret from the create. Removing it and adding a hash gives
  // the answer of the real service, so the refresh must keep the secret from the state.
  stored.erase("sharedSecret");
  stored["sharedSecretHash"] = "h-1";
  f.cloud->Put("compute/v1/projects/p/regions/r1/vpnTunnels/t1", stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("shared_secret_hash"), "h-1");
  EXPECT_EQ(f.h->Attr("shared_secret"), "s3cr3t-value");
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  // Labels change in place; anything else replaces.
  f.cloud->ClearRequests();
  config["labels"] = {{"env", "dev"}};
  ASSERT_TRUE(f.h->Apply(config));
  // The exact order matters: the label call, the wait on its operation, then the read that
  // refreshes the state. A create or delete in this list would mean that the tunnel had been
  // replaced.
  EXPECT_EQ(f.Methods(),
            (std::vector<std::string>{"vpnTunnels.setLabels", "operations.get", "vpnTunnels.get"}));
  // Only a plan is made here, so the replacement is announced but not carried out.
  config["ike_version"] = 1;
  auto replaced = f.h->Plan(config);
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->RequiresNew());
}

// The provider's defaults are p and r1, so p2 and r2 can only come from the gateway's link. They
// must reach the create URL, the router, the id and the state alike.
TEST(VpnTunnelTest, AGatewayLinkGivesProjectAndRegion) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeVpnTunnel));
  auto applied = f.h->Apply(
      Tunnel({{"target_vpn_gateway", "projects/p2/regions/r2/targetVpnGateways/gw"}, {"router", "rt1"}}));
  ASSERT_TRUE(applied) << applied.error().Message();
  auto calls = f.Calls("vpnTunnels.create");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, "/compute/v1/projects/p2/regions/r2/vpnTunnels");
  EXPECT_FALSE(json::parse(calls[0].body).contains("region"));
  EXPECT_EQ(json::parse(calls[0].body)["router"], f.cloud->URL() + "compute/v1/projects/p2/regions/r2/routers/rt1")
      << "a bare router lies where the tunnel does";
  EXPECT_FALSE(json::parse(calls[0].body).contains("vpnGatewayInterface")) << "an unset interface is not sent";
  EXPECT_EQ(f.h->State()->id, "projects/p2/regions/r2/vpnTunnels/t1");
  EXPECT_EQ(f.h->Attr("project"), "p2");
  json stored = *f.cloud->Resource("compute/v1/projects/p2/regions/r2/vpnTunnels/t1");
  // The service answers the region as a full link; the state must hold only its last segment.
  stored["region"] = "https://www.zentaraapis.com/compute/v1/projects/p2/regions/r2";
  f.cloud->Put("compute/v1/projects/p2/regions/r2/vpnTunnels/t1", stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("region"), "r2");
}

// An import has no configuration to take the secret from, and the stored object offers only a
// hash, so the attribute ends up empty. The interface is stored as the string "1" and must be read
// as a number.
TEST(VpnTunnelTest, ABareImportTakesTheProviderDefaultsAndHasNoSecret) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeVpnTunnel));
  f.cloud->Put("compute/v1/projects/p/regions/r1/vpnTunnels/t1",
               {{"name", "t1"}, {"sharedSecretHash", "h"}, {"vpnGatewayInterface", "1"}});
  ASSERT_TRUE(f.h->Import("t1"));
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/r1/vpnTunnels/t1");
  EXPECT_EQ(f.h->Attr("shared_secret"), "");
  EXPECT_EQ(f.h->Get("vpn_gateway_interface"), 1);
}

TEST(VpnTunnelTest, TheTunnelLinkOfANameIsRead) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeVpnTunnel));
  f.cloud->Put("compute/v1/projects/p/regions/r1/vpnTunnels/t1",
               {{"name", "t1"}, {"selfLink", "https://host/compute/v1/projects/p/regions/r1/vpnTunnels/t1"}});
  EXPECT_EQ(getVpnTunnelLink(*f.config, "p", "r1", "t1").value_or("?"),
            "https://www.zentaraapis.com/compute/v1/projects/p/regions/r1/vpnTunnels/t1")
      << "the service answers its own host";
  // The link names another project and region than the arguments do, which shows that it is passed
  // through and not rebuilt.
  EXPECT_EQ(getVpnTunnelLink(*f.config, "p", "r1", "projects/x/regions/y/vpnTunnels/z").value_or("?"),
            "projects/x/regions/y/vpnTunnels/z");
  auto missing = getVpnTunnelLink(*f.config, "p", "r1", "t9");
  ASSERT_FALSE(missing);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the wording of the cause open.
  EXPECT_EQ(missing.error().Message().rfind("Error reading tunnel: ", 0), 0u) << missing.error().Message();
}

}  // namespace
}  // namespace provider::network

/*
 * Takes one BGP peer through create, refresh, update and a planned replacement against a fake
 * router. The steps build on each other: the update merges into the entry that the create wrote
 * and the test then altered in the fake, so their order matters.
 */
#include "provider/network/resource_compute_router_peer.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nettest::StartCompute;
using nlohmann::json;

constexpr const char* kRouterPeerRouter = "compute/v1/projects/p/regions/r1/routers/rt";

json Peer(json extra = json::object()) {
  json c = {{"name", "peer1"}, {"router", "rt"}, {"interface", "if1"}, {"peer_ip_address", "169.254.1.2"},
            {"peer_asn", 65001}};
  c.update(extra);
  return c;
}

TEST(RouterPeerTest, TheIdIsTheFullPathAndAnUpdateSendsOnlyPriorityAndRanges) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeRouterBgpPeer));
  f.cloud->Put(kRouterPeerRouter, {{"name", "rt"}, {"nats", {{{"name", "n"}}}}});
  // An empty range is left out of the body while its description stays, and a missing description
  // goes out as "".
  auto created = f.h->Apply(Peer({{"advertised_ip_ranges", {{{"range", ""}, {"description", "no range"}}, {{"range", "10.0.0.0/8"}}}}}));
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/r1/routers/rt/peer1");
  json sent = f.Sent("routers.patch");
  ASSERT_EQ(sent.size(), 1u) << "only the peers' list";
  EXPECT_EQ(sent["bgpPeers"],
            (json{{{"name", "peer1"},
                   {"interfaceName", "if1"},
                   {"peerIpAddress", "169.254.1.2"},
                   {"peerAsn", 65001},
                   {"advertiseMode", "DEFAULT"},
                   {"advertisedIpRanges", {{{"description", "no range"}}, {{"range", "10.0.0.0/8"}, {"description", ""}}}}}}));

  json router = *f.cloud->Resource(kRouterPeerRouter);
  router["bgpPeers"][0]["ipAddress"] = "169.254.1.1";
  // Here the cloud gives the number as text; the read has to turn it into 65001, or the next plan
  // could see a change on a field that forces replacement.
  router["bgpPeers"][0]["peerAsn"] = "65001";
  f.cloud->Put(kRouterPeerRouter, router);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("peer_asn"), 65001);
  EXPECT_EQ(f.h->Attr("ip_address"), "169.254.1.1");

  // Leaving the ranges out has to clear them with an empty array, while ipAddress and
  // interfaceName come from the entry already in the router.
  ASSERT_TRUE(f.h->Apply(Peer({{"advertised_route_priority", 100}})));
  json entry = f.Sent("routers.patch")["bgpPeers"][0];
  EXPECT_EQ(entry["advertisedRoutePriority"], 100);
  EXPECT_EQ(entry["advertisedIpRanges"], json::array());
  EXPECT_EQ(entry["ipAddress"], "169.254.1.1") << "members the update does not send keep the cloud's values";
  EXPECT_EQ(entry["interfaceName"], "if1");

  // A removed priority is never sent as 0: the member leaves the entry.
  ASSERT_TRUE(f.h->Apply(Peer()));
  EXPECT_FALSE(f.Sent("routers.patch")["bgpPeers"][0].contains("advertisedRoutePriority"));

  auto replaced = f.h->Plan(Peer({{"peer_asn", 65002}}));
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->RequiresNew());
}

}  // namespace
}  // namespace provider::network

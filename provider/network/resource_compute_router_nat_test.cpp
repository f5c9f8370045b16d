/*
 * Runs the NAT resource through the engine against a fake cloud and checks both the PATCH bodies
 * it sends and the state it keeps. A test starts the fixture with StartCompute, stores a router
 * with Put, and then applies, plans, imports or destroys through f.h. The router has to be in the
 * fake first, because a NAT exists only as an entry of that router's list. Sent gives the body of
 * the latest request for comparison, Calls tells whether one was made, and Get reads the state
 * afterwards.
 */
#include "provider/network/resource_compute_router_nat.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"

#include <string>

namespace provider::network {
namespace {

using core::EngineFixture;
using nettest::StartCompute;
using nlohmann::json;

// Joins the attribute keys of a diff, so a plan that should have been empty names in the failure
// text what it still wants to change.
std::string Keys(const platform::vz::InstanceDiff& d) {
  std::string out;
  for (const auto& [k, a] : d.attributes) out += k + " ";
  return out;
}

// Nat() sets neither project nor region, yet the ids come out as p/r1/rt/nat1, so the fixture's
// defaults have to match this path.
constexpr const char* kRouterNatRouter = "compute/v1/projects/p/regions/r1/routers/rt";

json Nat(json extra = json::object()) {
  json c = {{"name", "nat1"},
            {"router", "rt"},
            {"nat_ip_allocate_option", "AUTO_ONLY"},
            {"source_subnetwork_ip_ranges_to_nat", "ALL_SUBNETWORKS_ALL_IP_RANGES"}};
  // The merge goes by top-level key, so extra can replace a default, as the drain test does with
  // MANUAL_ONLY, but cannot take one out.
  c.update(extra);
  return c;
}

// A router holding a foreign NAT whose member this type does not know.
json RouterNatRouterWith(json nats) {
  // The peer is there so that a PATCH carrying more than the NAT list would show: the first test
  // expects a body with one member.
  return {{"name", "rt"}, {"bgpPeers", {{{"name", "peer0"}}}}, {"nats", std::move(nats)}};
}
const json kForeign = {{"name", "other"}, {"vendorFlag", true}};

TEST(RouterNatTest, CreateAppendsToTheListAndSendsOnlyTheList) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeRouterNat));
  f.cloud->Put(kRouterNatRouter, RouterNatRouterWith(json::array({kForeign})));
  ASSERT_TRUE(f.h->Apply(Nat({{"nat_ips", {"ip1"}}, {"min_ports_per_vm", 64}})));
  json sent = f.Sent("routers.patch");
  ASSERT_EQ(sent.size(), 1u) << sent.dump();
  ASSERT_EQ(sent["nats"].size(), 2u);
  EXPECT_EQ(sent["nats"][0], kForeign);
  EXPECT_EQ(sent["nats"][1]["natIps"], (json{"projects/p/regions/r1/addresses/ip1"}));
  // Lists left out of the configuration go out as empty arrays rather than as missing members.
  EXPECT_EQ(sent["nats"][1]["drainNatIps"], json::array());
  EXPECT_EQ(sent["nats"][1]["subnetworks"], json::array());
  EXPECT_EQ(f.h->State()->id, "p/r1/rt/nat1");
  // Idle timeouts the cloud did not keep read as their defaults.
  EXPECT_EQ(f.h->Get("udp_idle_timeout_sec"), 30);
  EXPECT_EQ(f.h->Get("tcp_established_idle_timeout_sec"), 1200);
  // The set holds the links the cloud gives back (this fake keeps the
  // relative one that was sent); the same link plans nothing.
  auto again = f.h->Plan(Nat({{"nat_ips", {"projects/p/regions/r1/addresses/ip1"}}, {"min_ports_per_vm", 64}}));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty()) << Keys(*again);

  // An existing name: refused, nothing sent, no id.
  EngineFixture g;
  ASSERT_TRUE(StartCompute(g, kComputeRouterNat));
  // The entry has nothing but a name, which is enough to count as the same NAT; the error prints
  // it as map[name:nat1].
  g.cloud->Put(kRouterNatRouter, RouterNatRouterWith({{{"name", "nat1"}}}));
  auto dup = g.h->Apply(Nat());
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Message(), "Unable to create RouterNat, existing object already found: map[name:nat1]");
  EXPECT_TRUE(g.Calls("routers.patch").empty());
  EXPECT_FALSE(g.h->Exists());
}

TEST(RouterNatTest, UpdateKeepsThePlaceAndUnknownMembersAndDropsRemovedOnes) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeRouterNat));
  f.cloud->Put(kRouterNatRouter, RouterNatRouterWith(json::array({kForeign})));
  const json logged = {{"min_ports_per_vm", 64}, {"log_config", {{{"enable", true}, {"filter", "ALL"}}}}};
  ASSERT_TRUE(f.h->Apply(Nat(logged)));
  json router = *f.cloud->Resource(kRouterNatRouter);
  // Changed in the fake behind the state's back: a member the type has no field for, and a further
  // NAT behind nat1, so index 1 is neither the first nor the last place.
  router["nats"][1]["serverOnly"] = "x";
  router["nats"].push_back({{"name", "last"}});
  f.cloud->Put(kRouterNatRouter, router);

  ASSERT_TRUE(f.h->Apply(Nat()));
  json nats = f.Sent("routers.patch")["nats"];
  ASSERT_EQ(nats.size(), 3u);
  EXPECT_EQ(nats[0], kForeign);
  EXPECT_EQ(nats[2], (json{{"name", "last"}}));
  EXPECT_EQ(nats[1]["serverOnly"], "x") << "unknown members travel back";
  // The update builds on the entry the cloud holds, so leaving a removed setting out of the
  // changes is not enough: the old 64 would travel back along with serverOnly.
  EXPECT_FALSE(nats[1].contains("logConfig")) << nats[1].dump();
  EXPECT_FALSE(nats[1].contains("minPortsPerVm")) << nats[1].dump();
  auto again = f.h->Plan(Nat());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty()) << "nothing is planned again after the removal";

  // The entry vanished: the update is refused without a PATCH.
  f.cloud->Put(kRouterNatRouter, RouterNatRouterWith(json::array({kForeign})));
  // Without this the PATCH of the earlier Apply would still be counted by the Calls check at the
  // end.
  f.cloud->ClearRequests();
  auto gone = f.h->Apply(Nat({{"min_ports_per_vm", 8}}));
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().Message().find("Unable to update RouterNat \"p/r1/rt/nat1\" - not found in list"),
            std::string::npos)
      << gone.error().Message();
  EXPECT_TRUE(f.Calls("routers.patch").empty());
}

TEST(RouterNatTest, DeleteRemovesTheEntryOrFindsItGone) {
  const struct {
    const char* name;
    json router;    // null: no router
    json expected;  // the PATCH body; null: none
  } cases[] = {
      {"only entry", RouterNatRouterWith({{{"name", "nat1"}}}), {{"nats", json::array()}}},
      {"among others", RouterNatRouterWith({kForeign, {{"name", "nat1"}}}), {{"nats", {kForeign}}}},
      {"entry gone", RouterNatRouterWith(json::array({kForeign})), nullptr},
      {"router gone", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(StartCompute(f, kComputeRouterNat));
    // Import needs an entry to find, so the router starts with nat1 and takes the case's shape
    // only afterwards.
    f.cloud->Put(kRouterNatRouter, RouterNatRouterWith({{{"name", "nat1"}}}));
    ASSERT_TRUE(f.h->Import("rt/nat1"));
    ASSERT_EQ(f.h->State()->id, "p/r1/rt/nat1");
    if (c.router.is_null())
      f.cloud->Remove(kRouterNatRouter);
    else
      f.cloud->Put(kRouterNatRouter, c.router);
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Destroy());
    EXPECT_FALSE(f.h->Exists());
    // Sent gives null when no PATCH was made, which matches the two rows that expect nullptr;
    // removing the last entry sends an empty array, not a missing list.
    EXPECT_EQ(f.Sent("routers.patch"), c.expected);
  }
}

TEST(RouterNatTest, TheReadTakesDefaultsTextsAndAnySubnetworkSpelling) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeRouterNat));
  f.cloud->Put(kRouterNatRouter,
               RouterNatRouterWith({{{"name", "nat1"},
                            {"natIpAllocateOption", "AUTO_ONLY"},
                            {"sourceSubnetworkIpRangesToNat", "ALL_SUBNETWORKS_ALL_IP_RANGES"},
                            {"udpIdleTimeoutSec", "45"},
                            {"icmpIdleTimeoutSec", 0},
                            {"tcpTransitoryIdleTimeoutSec", 31},
                            {"subnetworks",
                             {json::object(),
                              {{"name", "https://www.zentaraapis.com/compute/v1/projects/p/regions/r1/subnetworks/s1"},
                               {"sourceIpRangesToNat", {"PRIMARY_IP_RANGE", "LIST_OF_SECONDARY_IP_RANGES"}},
                               {"secondaryIpRangeNames", {"pods"}}}}}}}));
  // The import runs the read over the answer above: the text "45" becomes 45, icmp's 0 becomes 30,
  // the absent established timeout becomes 1200 and 31 stays.
  ASSERT_TRUE(f.h->Import("rt/nat1"));
  EXPECT_EQ(f.h->Get("udp_idle_timeout_sec"), 45);
  EXPECT_EQ(f.h->Get("icmp_idle_timeout_sec"), 30);
  EXPECT_EQ(f.h->Get("tcp_established_idle_timeout_sec"), 1200);
  EXPECT_EQ(f.h->Get("tcp_transitory_idle_timeout_sec"), 31);
  ASSERT_EQ(f.h->Get("subnetwork").size(), 1u) << "the empty object is passed over";

  // A bare name and reordered ranges are the same element: no change.
  auto plan = f.h->Plan(Nat({{"udp_idle_timeout_sec", 45},
                             {"tcp_transitory_idle_timeout_sec", 31},
                             {"subnetwork",
                              {{{"name", "s1"},
                                {"source_ip_ranges_to_nat", {"LIST_OF_SECONDARY_IP_RANGES", "PRIMARY_IP_RANGE"}},
                                {"secondary_ip_range_names", {"pods"}}}}}}));
  // The icmp and established timeouts are not configured here, so the plan is empty only if the
  // defaults read above, 30 and 1200, equal the planned ones.
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty()) << Keys(*plan);
  EXPECT_EQ(computeRouterNatSubnetworkHash({{"name", "projects/p/regions/r1/subnetworks/s1"},
                                            {"source_ip_ranges_to_nat", {"A", "B"}}}),
            computeRouterNatSubnetworkHash({{"name", "s1"}, {"source_ip_ranges_to_nat", {"B", "A"}}}));
}

// An idle timeout of 0 is the service's default: it reads back so, and the
// plan holds the default, which goes out in place of the 0 that would
// leave an earlier value in the entry.
TEST(RouterNatTest, AZeroIdleTimeoutIsTheDefault) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeRouterNat));
  f.cloud->Put(kRouterNatRouter, RouterNatRouterWith(json::array()));
  const json zeros = {{"udp_idle_timeout_sec", 0},
                      {"icmp_idle_timeout_sec", 0},
                      {"tcp_established_idle_timeout_sec", 0},
                      {"tcp_transitory_idle_timeout_sec", 0}};
  ASSERT_TRUE(f.h->Apply(Nat(zeros)));
  json entry = f.Sent("routers.patch")["nats"][0];
  EXPECT_EQ(entry["udpIdleTimeoutSec"], 30);
  EXPECT_EQ(entry["icmpIdleTimeoutSec"], 30);
  EXPECT_EQ(entry["tcpEstablishedIdleTimeoutSec"], 1200);
  EXPECT_EQ(entry["tcpTransitoryIdleTimeoutSec"], 30);
  auto again = f.h->Plan(Nat(zeros));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << Keys(*again);

  // An earlier 60 is needed for this step: the cloud's entry is carried over, so a dropped 0 would
  // leave 60 standing, and the PATCH must say 30 outright.
  ASSERT_TRUE(f.h->Apply(Nat({{"udp_idle_timeout_sec", 60}})));
  EXPECT_EQ(f.h->Get("udp_idle_timeout_sec"), 60);
  ASSERT_TRUE(f.h->Apply(Nat({{"udp_idle_timeout_sec", 0}})));
  EXPECT_EQ(f.Sent("routers.patch")["nats"][0]["udpIdleTimeoutSec"], 30);
  EXPECT_EQ(f.h->Get("udp_idle_timeout_sec"), 30);
  auto settled = f.h->Plan(Nat({{"udp_idle_timeout_sec", 0}}));
  ASSERT_TRUE(settled) << settled.error().Message();
  EXPECT_TRUE(settled->Empty()) << Keys(*settled);
}

TEST(RouterNatTest, DrainAddressesMustLeaveTheNatAddresses) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeRouterNat));
  f.cloud->Put(kRouterNatRouter, RouterNatRouterWith(json::array()));
  // Nothing is in the state yet, so no address can have served this NAT before, and the drain
  // address is refused at plan time.
  auto fresh = f.h->Plan(Nat({{"drain_nat_ips", {"ip1"}}}));
  ASSERT_FALSE(fresh);
  EXPECT_NE(fresh.error().Message().find("New RouterNat cannot have drain_nat_ips, got values [ip1]"), std::string::npos)
      << fresh.error().Message();

  // Puts ip1 and ip2 in the state as the old addresses. The cases below are only planned, so each
  // one starts from this same pair.
  ASSERT_TRUE(f.h->Apply(Nat({{"nat_ip_allocate_option", "MANUAL_ONLY"}, {"nat_ips", {"ip1", "ip2"}}})));
  const struct {
    json nat_ips, drain;
    std::string error;  // "" accepted
  } cases[] = {
      {{"ip2"}, {"projects/p/regions/r1/addresses/ip1"}, ""},
      {{"ip1", "ip2"}, {"ip3"}, "drain_nat_ip \"ip3\" was not previously set in nat_ips ["},
      {{"ip1", "ip2"}, {"ip1"}, "drain_nat_ip \"ip1\" cannot be drained if still set in nat_ips ["},
  };
  // In the first case ip1 was in the old list and is gone from the new one, and its path is
  // matched with the bare name applied before; ip3 was never in the old list; the last case keeps
  // ip1 in both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drain.dump());
    auto plan = f.h->Plan(Nat({{"nat_ip_allocate_option", "MANUAL_ONLY"}, {"nat_ips", c.nat_ips}, {"drain_nat_ips", c.drain}}));
    if (c.error.empty()) {
      EXPECT_TRUE(plan) << plan.error().Message();
    } else {
      ASSERT_FALSE(plan);
      EXPECT_NE(plan.error().Message().find(c.error), std::string::npos) << plan.error().Message();
    }
  }
}

}  // namespace
}  // namespace provider::network

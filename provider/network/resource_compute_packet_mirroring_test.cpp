#include "provider/network/resource_compute_packet_mirroring.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nettest::StartCompute;
using nlohmann::json;

json Mirroring(json extra) {
  if (extra.is_null()) extra = json::object();
  json c = {{"name", "pm1"},
            {"network", {{{"url", "default"}}}},
            {"collector_ilb", {{{"url", "fr1"}}}},
            {"mirrored_resources", {{{"subnetworks", {{{"url", "sub1"}}}}, {"instances", {{{"url", "vm1"}}}}}}}};
  c.update(extra);
  return c;
}

TEST(PacketMirroringTest, BareNamesBecomeRelativeLinksByScopeAndReadBackWithoutADiff) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputePacketMirroring));
  auto config = Mirroring({{"filter", {{{"cidr_ranges", {"10.0.0.0/8"}}, {"ip_protocols", {"tcp"}}}}}});
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.Sent("packetMirrorings.create"),
            (json{{"name", "pm1"},
                  {"network", {{"url", "projects/p/global/networks/default"}}},
                  {"collectorIlb", {{"url", "projects/p/regions/r1/forwardingRules/fr1"}}},
                  {"filter", {{"cidrRanges", {"10.0.0.0/8"}}, {"IPProtocols", {"tcp"}}}},
                  {"mirroredResources",
                   {{"subnetworks", {{{"url", "projects/p/regions/r1/subnetworks/sub1"}}}},
                    {"instances", {{{"url", "projects/p/zones/r1-a/instances/vm1"}}}}}}}));
  EXPECT_EQ(f.Calls("packetMirrorings.create").at(0).path, "/compute/v1/projects/p/regions/r1/packetMirrorings");
  // The API answers with full links.
  json stored = *f.cloud->Resource("compute/v1/projects/p/regions/r1/packetMirrorings/pm1");
  const std::string root = "https://www.zentaraapis.com/compute/beta/";
  stored["network"]["url"] = root + "projects/p/global/networks/default";
  stored["collectorIlb"]["url"] = root + "projects/p/regions/r1/forwardingRules/fr1";
  stored["region"] = root + "projects/p/regions/r1";
  f.cloud->Put("compute/v1/projects/p/regions/r1/packetMirrorings/pm1", stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("network.0.url"), "https://www.zentaraapis.com/compute/v1/projects/p/global/networks/default");
  EXPECT_EQ(f.h->Attr("region"), "r1");
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  // A removed filter is sent empty in the whole-rule PATCH.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Mirroring(json::object())));
  json patch = f.Sent("packetMirrorings.patch");
  EXPECT_EQ(patch["filter"], json::object()) << patch.dump();
  EXPECT_EQ(patch["name"], "pm1");
  EXPECT_EQ(patch["region"], "r1");
  EXPECT_FALSE(patch.contains("description"));
  auto settled = f.h->Plan(Mirroring(json::object()));
  ASSERT_TRUE(settled);
  EXPECT_TRUE(settled->Empty());
}

TEST(PacketMirroringTest, NameAndRegionChangesReplaceTheRule) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputePacketMirroring));
  ASSERT_TRUE(f.h->Apply(Mirroring(json::object())));
  for (const json& change : {json{{"name", "pm2"}}, json{{"region", "r2"}}, json{{"description", "d"}}}) {
    auto plan = f.h->Plan(Mirroring(change));
    ASSERT_TRUE(plan) << change.dump();
    EXPECT_TRUE(plan->RequiresNew()) << change.dump();
  }
  auto priority = f.h->Plan(Mirroring({{"priority", 5}}));
  ASSERT_TRUE(priority);
  EXPECT_FALSE(priority->RequiresNew());
}

TEST(PacketMirroringTest, ABareInstanceWithoutAProviderZoneFails) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kComputePacketMirroring, {{"ComputeBasePath", "compute/v1/"}}, {{"region", "r1"}}));
  auto failed = f.h->Apply(Mirroring(json::object()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "Invalid value for url: A zone must be specified");
  EXPECT_TRUE(f.Calls("packetMirrorings.create").empty());
  EXPECT_FALSE(f.h->Plan(Mirroring({{"mirrored_resources", {json::object()}}})))
      << "a selection needs subnetworks, instances or tags";
}

}  // namespace
}  // namespace provider::network

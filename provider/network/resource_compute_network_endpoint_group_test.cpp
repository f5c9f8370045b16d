// The zonal and the global network endpoint group.
#include "provider/network/resource_compute_network_endpoint_group.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"
#include "provider/network/resource_compute_global_network_endpoint_group.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nettest::StartCompute;
using nlohmann::json;

// The zonal and the global group have different sets of endpoint types, so each is started in a
// fixture of its own.
TEST(NetworkEndpointGroupTest, TheEndpointTypeDefaultsAndIsChecked) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeNetworkEndpointGroup));
  ASSERT_TRUE(f.h->Apply({{"name", "g1"}, {"network", "default"}, {"network_endpoint_type", ""}}));
  EXPECT_FALSE(f.Sent("networkEndpointGroups.create").contains("networkEndpointType")) << "empty: not sent";
  // INTERNET_IP_PORT is refused already by the plan, as it is not in the zonal list.
  EXPECT_FALSE(f.h->Plan({{"name", "g2"}, {"network", "default"}, {"network_endpoint_type", "INTERNET_IP_PORT"}}));

  EngineFixture g;
  ASSERT_TRUE(StartCompute(g, kComputeGlobalNetworkEndpointGroup));
  EXPECT_FALSE(g.h->Plan({{"name", "g3"}, {"network_endpoint_type", ""}}));
}

// Each case pairs a configuration with provider settings and gives the expected create path and
// references. In the first, the project p1 in the zone's path is dropped and p is used. In the
// second, the subnetwork's region comes from the configured zone. In the third, no zone is
// configured, so the provider's region r5 is used, although the provider's zone x1-c still fills
// the URL.
TEST(NetworkEndpointGroupTest, ZoneAndSubnetworkReferences) {
  const struct {
    json extra;
    json settings;
    const char* path;
    json zone;  // the body member (null: absent)
    const char* subnetwork;
  } cases[] = {
      {{{"zone", "projects/p1/zones/z1"}}, nettest::kSettings, "/compute/v1/projects/p/zones/z1/networkEndpointGroups",
       "projects/p/global/zones/z1", nullptr},
      {{{"zone", "europe-west4-b"}, {"subnetwork", "s1"}}, nettest::kSettings,
       "/compute/v1/projects/p/zones/europe-west4-b/networkEndpointGroups", "projects/p/global/zones/europe-west4-b",
       "projects/p/regions/europe-west4/subnetworks/s1"},
      {{{"subnetwork", "s1"}}, {{"region", "r5"}, {"zone", "x1-c"}},
       "/compute/v1/projects/p/zones/x1-c/networkEndpointGroups", nullptr, "projects/p/regions/r5/subnetworks/s1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EngineFixture f;
    // Started directly rather than through StartCompute, because the third case needs its own
    // region and zone settings.
    ASSERT_TRUE(f.Start(kComputeNetworkEndpointGroup, {{"ComputeBasePath", "compute/v1/"}}, c.settings));
    json config = {{"name", "g1"}, {"network", "default"}};
    config.update(c.extra);
    auto applied = f.h->Apply(config);
    ASSERT_TRUE(applied) << applied.error().Message();
    auto calls = f.Calls("networkEndpointGroups.create");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, c.path);
    json body = json::parse(calls[0].body);
    EXPECT_EQ(body["network"], "projects/p/global/networks/default");
    // An absent member reads as null here, so the third case checks that a zone taken from the
    // provider is not written into the body.
    EXPECT_EQ(body.value("zone", json()), c.zone);
    // The first case has no subnetwork and skips this check.
    if (c.subnetwork) {
      EXPECT_EQ(body["subnetwork"], c.subnetwork);
    }
    // Planning the same configuration again shows whether the references kept in the state still
    // match what was written.
    auto again = f.h->Plan(config);
    ASSERT_TRUE(again);
    // A zone given as a link is compared as a link; bare names plan nothing.
    if (config.value("zone", "").find('/') == std::string::npos) {
      EXPECT_TRUE(again->Empty());
    }
  }
}

// Checks that a zone taken from the provider, r1-a here, reaches the id and causes no difference
// once the cloud reports it as a link.
TEST(NetworkEndpointGroupTest, WithoutZoneTheProvidersZoneIsUsedAndReadBack) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeNetworkEndpointGroup));
  ASSERT_TRUE(f.h->Apply({{"name", "g1"}, {"network", "default"}}));
  EXPECT_EQ(f.h->State()->id, "projects/p/zones/r1-a/networkEndpointGroups/g1");
  json stored = *f.cloud->Resource("compute/v1/projects/p/zones/r1-a/networkEndpointGroups/g1");
  stored["zone"] = "https://www.zentaraapis.com/compute/v1/projects/p/zones/r1-a";
  // The size is served as text to show that the read turns it into the number 3.
  stored["size"] = "3";
  f.cloud->Put("compute/v1/projects/p/zones/r1-a/networkEndpointGroups/g1", stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("zone"), "https://www.zentaraapis.com/compute/v1/projects/p/zones/r1-a");
  EXPECT_EQ(f.h->Get("size"), 3);
  // The state now holds the zone as a link while the configuration has none; because the field is
  // Computed, that is no change.
  auto again = f.h->Plan({{"name", "g1"}, {"network", "default"}});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
}

}  // namespace
}  // namespace provider::network

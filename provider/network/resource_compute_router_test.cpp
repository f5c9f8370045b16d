/*
 * Tests the router resource on three sides: what a plan refuses, what the create and PATCH bodies
 * hold, and how the cloud's answer is read back. The tests begin with StartRouter, which also puts
 * the network in the fake, and then mostly plan or apply a configuration made by Router.
 * Rejections are checked on the plan alone, before an apply.
 */
#include "provider/network/resource_compute_router.h"

#include <gtest/gtest.h>

#include "platform/format.h"
#include "provider/network/network_test_support.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nettest::StartCompute;
using nlohmann::json;

constexpr const char* kRouterPath = "compute/v1/projects/p/regions/r1/routers/rt1";

// A router fixture whose fake holds the network "default" its routers are
// made on.
::testing::AssertionResult StartRouter(EngineFixture& f) {
  auto started = StartCompute(f, kComputeRouter);
  if (started) nettest::HoldNetworks(f, {"default"});
  return started;
}

json Router(json bgp = nullptr, json extra = json::object()) {
  json c = {{"name", "rt1"}, {"network", "default"}};
  // A block is a list in the configuration, so one bgp object is wrapped as its element 0, the 0
  // of bgp.0.asn; null leaves the block out altogether.
  if (!bgp.is_null()) c["bgp"] = json::array({bgp});
  c.update(extra);
  return c;
}

TEST(RouterTest, CustomAdvertisementsAreRejectedInTheDefaultMode) {
  const std::string groups =
      "Error in bgp: advertised_groups cannot be specified when using advertise_mode DEFAULT";
  const std::string ranges =
      "Error in bgp: advertised_ip_ranges cannot be specified when using advertise_mode DEFAULT";
  const json range = json::array({{{"range", "10.0.0.0/8"}}});
  // The first row sets no mode and is refused like an explicit DEFAULT. With both lists set, the
  // error expected is the one about groups, which fixes the order in which the two are reported.
  const struct {
    json bgp;
    std::string error;  // "" accepted
  } cases[] = {
      {{{"asn", 64514}, {"advertised_groups", {"ALL_SUBNETS"}}}, groups},
      {{{"asn", 64514}, {"advertise_mode", "DEFAULT"}, {"advertised_ip_ranges", range}}, ranges},
      {{{"asn", 64514}, {"advertised_groups", {"ALL_SUBNETS"}}, {"advertised_ip_ranges", range}}, groups},
      {{{"asn", 64514}, {"advertise_mode", "CUSTOM"}, {"advertised_groups", {"ALL_SUBNETS"}},
        {"advertised_ip_ranges", range}},
       ""},
      {{{"asn", 64514}}, ""},
  };
  EngineFixture f;
  ASSERT_TRUE(StartRouter(f));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bgp.dump());
    auto plan = f.h->Plan(Router(c.bgp));
    if (c.error.empty()) {
      EXPECT_TRUE(plan) << plan.error().Message();
    } else {
      ASSERT_FALSE(plan);
      EXPECT_NE(plan.error().Message().find(c.error), std::string::npos) << plan.error().Message();
    }
  }
  EXPECT_TRUE(f.h->Plan(Router()).has_value()) << "no block, nothing to reject";
}

TEST(RouterTest, TheAsnMustBePrivateOrThePartnerValue) {
  EngineFixture f;
  ASSERT_TRUE(StartRouter(f));
  // The rows sit on both sides of each range end, such as 64511 and 64512; 16550 lies outside the
  // ranges and passes as the one extra value.
  const struct {
    std::int64_t asn;
    bool ok;
  } cases[] = {{64511, false},      {64512, true},      {65534, true},       {65535, false}, {4199999999, false},
               {4200000000, true}, {4294967294, true}, {4294967295, false}, {16550, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asn);
    auto plan = f.h->Plan(Router({{"asn", c.asn}}));
    if (c.ok) {
      EXPECT_TRUE(plan) << plan.error().Message();
      continue;
    }
    ASSERT_FALSE(plan);
    const std::string want = platform::Sprintf(
        "expected %q to be a RFC6996-compliant Local ASN:\nmust be either in the private ASN ranges: "
        "[64512..65534], [4200000000..4294967294];\nor be the value of [%d], got %d",
        "bgp.0.asn", 16550, c.asn);
    EXPECT_NE(plan.error().Message().find(want), std::string::npos) << plan.error().Message();
  }
}

TEST(RouterTest, BgpIsSentAsNullWithoutABlockAndWithEveryUpdate) {
  EngineFixture f;
  ASSERT_TRUE(StartRouter(f));
  ASSERT_TRUE(f.h->Apply(Router()));
  json created = f.Sent("routers.create");
  // Checked before the value, because operator[] on a non-const json adds a missing key as null,
  // and an absent bgp would then pass for one sent as null.
  ASSERT_TRUE(created.contains("bgp"));
  EXPECT_TRUE(created["bgp"].is_null());
  EXPECT_EQ(created["network"], "projects/p/global/networks/default");

  // A custom block: groups as configured, a range without description
  // sends ""; an unset description stays out.
  const json bgp = {{"asn", 64514},
                    {"advertise_mode", "CUSTOM"},
                    {"advertised_ip_ranges", json::array({{{"range", "10.0.0.0/8"}}})}};
  ASSERT_TRUE(f.h->Apply(Router(bgp)));
  // The count runs over the whole test, so 1, 2 and 3 mean that every Apply after the create made
  // a single PATCH.
  ASSERT_EQ(f.Calls("routers.patch").size(), 1u);
  // The whole body is compared, so an unchanged name or network in it would fail as well.
  EXPECT_EQ(f.Sent("routers.patch"),
            (json{{"bgp",
                   {{"asn", 64514},
                    {"advertiseMode", "CUSTOM"},
                    {"advertisedGroups", json::array()},
                    {"advertisedIpRanges", {{{"range", "10.0.0.0/8"}, {"description", ""}}}}}}}));

  // A description-only change carries the current bgp object too.
  ASSERT_TRUE(f.h->Apply(Router(bgp, {{"description", "edge"}})));
  ASSERT_EQ(f.Calls("routers.patch").size(), 2u);
  json second = f.Sent("routers.patch");
  EXPECT_EQ(second["description"], "edge");
  EXPECT_EQ(second["bgp"]["asn"], 64514);

  // Removing the block sends bgp as null.
  ASSERT_TRUE(f.h->Apply(Router(nullptr, {{"description", "edge"}})));
  ASSERT_EQ(f.Calls("routers.patch").size(), 3u);
  json third = f.Sent("routers.patch");
  ASSERT_TRUE(third.contains("bgp"));
  EXPECT_TRUE(third["bgp"].is_null());
}

TEST(RouterTest, TheReadKeepsNamesAndIntegersAndDropsEmptyRanges) {
  EngineFixture f;
  ASSERT_TRUE(StartRouter(f));
  // The answer differs from what the state should hold in several ways: asn is text, region is a
  // full link, network uses the beta path and one range is an empty object. The state must end up
  // with 64514, r1, the v1 link and a single range.
  f.cloud->Put(kRouterPath,
               {{"name", "rt1"},
                {"network", "https://www.zentaraapis.com/compute/beta/projects/p/global/networks/default"},
                {"region", "https://www.zentaraapis.com/compute/v1/projects/p/regions/r1"},
                {"bgp",
                 {{"asn", "64514"},
                  {"advertiseMode", "CUSTOM"},
                  {"advertisedIpRanges", {json::object(), {{"range", "10.0.0.0/8"}, {"description", "d"}}}}}}});
  ASSERT_TRUE(f.h->Import("rt1"));
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/r1/routers/rt1");
  EXPECT_EQ(f.h->Attr("region"), "r1");
  EXPECT_EQ(f.h->Attr("network"), "https://www.zentaraapis.com/compute/v1/projects/p/global/networks/default");
  EXPECT_EQ(f.h->Get("bgp.0.asn"), 64514);
  EXPECT_EQ(f.h->Get("bgp.0.advertised_ip_ranges"), (json{{{"range", "10.0.0.0/8"}, {"description", "d"}}}));

  // Taken away outside the engine, so the delete meets a router that is not there and still has to
  // clear the state.
  f.cloud->Remove(kRouterPath);
  ASSERT_TRUE(f.h->Destroy()) << "a router already gone is deleted";
  EXPECT_FALSE(f.h->Exists());
}

}  // namespace
}  // namespace provider::network

/*
 * Runs the regional HTTP proxy descriptor through the engine against a fake cloud, checking both
 * the requests sent and the state kept. StartRegionHttpProxy builds a fixture whose settings give
 * project and region unless a test passes its own; the tests then apply, plan or import through
 * f.h and read the recorded calls back from f. Most cases turn on where a region comes from: the
 * resource, the URL map's link, the provider's region or its zone. Setting the state to nullopt
 * between cases makes the next apply a create instead of an update.
 */
#include "provider/lb_regional/resource_compute_region_target_http_proxy.h"

#include <gtest/gtest.h>

#include "provider/lb_global/lb_test_support.h"

namespace provider::lb_regional {
namespace {

using core::EngineFixture;
using lb_global::lbtest::J;
using nlohmann::json;
using Methods = std::vector<std::string>;

// Turns up bare when a URL lacks its region, and behind a prefix naming the field when a link
// does.
constexpr const char* kRegionError =
    "Cannot determine region: set in this resource, or set provider-level 'region' or 'zone'.";

// The service names the region of the object's path in its answers.
::testing::AssertionResult StartRegionHttpProxy(EngineFixture& f, std::string_view settings = R"({"project": "p1", "region": "r1"})") {
  // Create bodies here often leave region out, yet the state is expected to hold it, so the fake
  // service has to supply it.
  f.adjust_routes = [](torvane_testing::fakecloud::ResourceRoute& r) { r.server_fields.push_back("region"); };
  return lb_global::lbtest::StartCompute(f, kComputeRegionTargetHttpProxy, settings);
}

TEST(RegionTargetHttpProxy, TheRegionFillsTheUrlsAndGoesInTheGlobalLinkForm) {
  EngineFixture f;
  ASSERT_TRUE(StartRegionHttpProxy(f));
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "web", "url_map": "m1"})")));
  EXPECT_EQ(f.Calls("targetHttpProxies.create").at(0).path, "/compute/v1/projects/p1/regions/r1/targetHttpProxies");
  // The body has no region, because r1 came from the provider and not from the resource. The short
  // name m1 grows into a link with p1 and r1.
  EXPECT_EQ(f.Sent("targetHttpProxies.create"), J(R"({"name": "web", "urlMap": "projects/p1/regions/r1/urlMaps/m1"})"));
  EXPECT_EQ(f.h->Attr("region"), "r1");
  EXPECT_EQ(f.h->State()->id, "projects/p1/regions/r1/targetHttpProxies/web");
  auto same = f.h->Plan(J(R"({"name": "web", "url_map": "m1"})"));
  ASSERT_TRUE(same);
  // State now holds a region and a full map link that the configuration does not spell out;
  // neither may count as a change.
  EXPECT_TRUE(same->Empty());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "web", "url_map": "m2"})")));
  EXPECT_EQ(f.Methods(), (Methods{"targetHttpProxies.setUrlMap", "operations.get", "targetHttpProxies.get"}));
  EXPECT_EQ(f.Calls("targetHttpProxies.setUrlMap").at(0).path,
            "/compute/v1/projects/p1/regions/r1/targetHttpProxies/web/setUrlMap");
  EXPECT_EQ(f.Sent("targetHttpProxies.setUrlMap"), J(R"({"urlMap": "projects/p1/regions/r1/urlMaps/m2"})"));

  auto moved = f.h->Plan(J(R"({"name": "web", "url_map": "m2", "region": "r2"})"));
  ASSERT_TRUE(moved);
  // The region is part of the object's path, so going from r1 to r2 cannot be done in place.
  EXPECT_TRUE(moved->RequiresNew());

  struct Case {
    const char* region;
    const char* url_map;
    const char* sent_region;  // null: not sent
    const char* sent_map;
  };
  // A region given as a URL is cut to r3 for the map's link, while the body gets it in the global
  // form with the project in front.
  const Case cases[] = {
      {"r1", "m1", "projects/p1/global/regions/r1", "projects/p1/regions/r1/urlMaps/m1"},
      {"https://www.zentaraapis.com/compute/v1/projects/p1/regions/r3", "m1", "projects/p1/global/regions/r3",
       "projects/p1/regions/r3/urlMaps/m1"},
      // A region in the reference wins; a global map's link keeps its name alone.
      {nullptr, "regions/r2/urlMaps/m2", nullptr, "projects/p1/regions/r2/urlMaps/m2"},
      {nullptr, "projects/p2/global/urlMaps/m", nullptr, "projects/p1/regions/r1/urlMaps/m"},
      {nullptr, "projects/p2/regions/r4/urlMaps/m", nullptr, "projects/p2/regions/r4/urlMaps/m"},
  };
  int n = 0;
  for (const Case& c : cases) {
    f.h->SetState(std::nullopt);
    json cfg = {{"name", "case-" + std::to_string(++n)}, {"url_map", c.url_map}};
    if (c.region) cfg["region"] = c.region;
    ASSERT_TRUE(f.h->Apply(cfg)) << cfg.dump();
    json sent = f.Sent("targetHttpProxies.create");
    // Tests for the key itself, so a region sent as null would fail too.
    EXPECT_EQ(sent.contains("region"), c.sent_region != nullptr) << cfg.dump();
    if (c.sent_region) {
      EXPECT_EQ(sent["region"], c.sent_region);
    }
    EXPECT_EQ(sent["urlMap"], c.sent_map) << cfg.dump();
  }
  // The last row links a map in p2 and r4, but the proxy stays in the provider's r1: a link's
  // region does not carry over to the resource.
  EXPECT_EQ(f.h->Attr("region"), "r1");
}

TEST(RegionTargetHttpProxy, WithoutARegionAnywhereNothingIsSent) {
  EngineFixture f;
  ASSERT_TRUE(StartRegionHttpProxy(f, R"({"project": "p1"})"));
  auto byName = f.h->Apply(J(R"({"name": "web", "url_map": "m1"})"));
  ASSERT_FALSE(byName);
  // The short name m1 needs a region to become a link, so building the field fails first and the
  // message names it.
  EXPECT_EQ(byName.error().Message(), std::string("Invalid value for url_map: ") + kRegionError);
  auto byLink = f.h->Apply(J(R"({"name": "web", "url_map": "projects/p1/regions/r1/urlMaps/m1"})"));
  ASSERT_FALSE(byLink);
  // With a complete link the field passes, and the create URL is what lacks the region, so no
  // field is named.
  EXPECT_EQ(byLink.error().Message(), kRegionError);
  auto imported = f.h->Import("web");
  ASSERT_FALSE(imported);
  EXPECT_NE(imported.error().Message().find(kRegionError), std::string::npos) << imported.error().Message();
  EXPECT_TRUE(f.cloud->Requests().empty());

  // The zone's region stands in for the provider's region.
  EngineFixture z;
  // The zone r5-b loses its suffix and gives region r5.
  ASSERT_TRUE(StartRegionHttpProxy(z, R"({"project": "p1", "zone": "r5-b"})"));
  ASSERT_TRUE(z.h->Apply(J(R"({"name": "web", "url_map": "m1"})")));
  EXPECT_EQ(z.h->State()->id, "projects/p1/regions/r5/targetHttpProxies/web");
}

TEST(RegionTargetHttpProxy, ImportFillsProjectAndRegionFromTheProvider) {
  EngineFixture f;
  ASSERT_TRUE(StartRegionHttpProxy(f));
  // Puts a proxy of the same name in both regions, so an import that picked the wrong region would
  // still find an object and be caught by its id.
  for (const char* region : {"r1", "r2"}) {
    f.h->SetState(std::nullopt);
    json cfg = {{"name", "web"}, {"url_map", "m1"}, {"region", region}};
    ASSERT_TRUE(f.h->Apply(cfg));
  }
  struct Case {
    const char* id;
    const char* region;
  };
  const Case cases[] = {
      {"web", "r1"},
      {"r2/web", "r2"},
      {"p1/r2/web", "r2"},
      {"projects/p1/regions/r2/targetHttpProxies/web", "r2"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(f.h->Import(c.id)) << c.id;
    EXPECT_EQ(f.h->State()->id, std::string("projects/p1/regions/") + c.region + "/targetHttpProxies/web") << c.id;
    EXPECT_EQ(f.h->Attr("region"), c.region) << c.id;
    EXPECT_EQ(f.h->Attr("url_map"),
              torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p1/regions/" + c.region + "/urlMaps/m1")
        << c.id;
  }
}

}  // namespace
}  // namespace provider::lb_regional

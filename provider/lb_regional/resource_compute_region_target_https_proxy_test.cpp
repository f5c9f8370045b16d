/*
 * Takes the regional HTTPS proxy descriptor through create, update, read, import and delete
 * against the fake cloud. The first test follows the order of the update calls, the second plants
 * malformed answers to reach the decoder's errors, and the third covers id forms and objects that
 * vanish without the engine's doing. The object key below has to agree with the project and region
 * of StartCompute's default settings and with the name in the shared configuration, or the planted
 * objects would not be the ones read.
 */
#include "provider/lb_regional/resource_compute_region_target_https_proxy.h"

#include <gtest/gtest.h>

#include "provider/lb_global/lb_test_support.h"

namespace provider::lb_regional {
namespace {

using core::EngineFixture;
using lb_global::lbtest::J;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using Methods = std::vector<std::string>;

constexpr const char* kRegionHttpsProxyObject = "compute/v1/projects/p1/regions/r1/targetHttpsProxies/web";
// Names no region, so the provider's r1 applies and the object lands under the key above.
constexpr const char* kRegionHttpsProxyConfig = R"({"name": "web", "url_map": "m1", "ssl_certificates": ["cert-a"]})";

TEST(RegionTargetHttpsProxy, CertificatesThenMapEachOneVerbAndOneWait) {
  EngineFixture f;
  ASSERT_TRUE(lb_global::lbtest::StartCompute(f, kComputeRegionTargetHttpsProxy));
  // Three spellings of a certificate: the bare name takes p1 and r1, the full URL keeps its own q
  // and s, and the partial path keeps s but takes p1.
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "web", "url_map": "m1", "region": "r1", "description": "d",
      "ssl_certificates": ["cert-a", "https://www.zentaraapis.com/compute/v1/projects/q/regions/s/sslCertificates/cert-b",
                           "regions/s/sslCertificates/cert-c"]})")));
  EXPECT_EQ(f.Sent("targetHttpsProxies.create"), J(R"({"name": "web", "description": "d",
      "region": "projects/p1/global/regions/r1", "urlMap": "projects/p1/regions/r1/urlMaps/m1",
      "sslCertificates": ["projects/p1/regions/r1/sslCertificates/cert-a", "projects/q/regions/s/sslCertificates/cert-b",
                          "projects/p1/regions/s/sslCertificates/cert-c"]})"));
  // The second and third certificates are spelled differently from the create but mean the same
  // links, so the plan must be empty.
  auto plan = f.h->Plan(J(R"({"name": "web", "url_map": "m1", "region": "r1", "description": "d",
      "ssl_certificates": ["cert-a", "projects/q/regions/s/sslCertificates/cert-b",
                           "projects/p1/regions/s/sslCertificates/cert-c"]})"));
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());

  // Drops the requests of the create, so that the method list below shows the update alone.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "web", "url_map": "m2", "region": "r1", "description": "d",
                               "ssl_certificates": ["cert-b"]})")));
  // Two groups changed, so there are two calls with a wait after each, and a single read closes
  // the update.
  EXPECT_EQ(f.Methods(), (Methods{"targetHttpsProxies.setSslCertificates", "operations.get",
                                  "targetHttpsProxies.setUrlMap", "operations.get", "targetHttpsProxies.get"}));
  EXPECT_EQ(lb_global::lbtest::Paths(f)[0],
            "POST /compute/v1/projects/p1/regions/r1/targetHttpsProxies/web/setSslCertificates");
  // The call carries its own group's field and nothing else. As a bare name, cert-b now means p1
  // and r1, not the q and s of before.
  EXPECT_EQ(f.Sent("targetHttpsProxies.setSslCertificates"),
            J(R"({"sslCertificates": ["projects/p1/regions/r1/sslCertificates/cert-b"]})"));
  EXPECT_EQ(f.Sent("targetHttpsProxies.setUrlMap"), J(R"({"urlMap": "projects/p1/regions/r1/urlMaps/m2"})"));

  // The configuration leaves the description out, which counts as a change from "d".
  auto replaced = f.h->Plan(J(R"({"name": "web", "url_map": "m2", "region": "r1", "ssl_certificates": ["cert-b"]})"));
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->RequiresNew()) << "a changed description replaces the proxy";

  // A refused certificate change stops the update before the map.
  f.cloud->ClearRequests();
  // Fails the first of two due calls. The map changes to m3 as well, so a setUrlMap would show up
  // if the update went on.
  f.cloud->Script({.method = "targetHttpsProxies.setSslCertificates"}, Answer::Error(400, "bad", "invalid"));
  auto failed = f.h->Apply(J(R"({"name": "web", "url_map": "m3", "region": "r1", "description": "d",
                                 "ssl_certificates": ["cert-c"]})"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with(
      "Error updating RegionTargetHttpsProxy \"projects/p1/regions/r1/targetHttpsProxies/web\": "))
      << failed.error().Message();
  // A refused call has no operation to wait for, and no read follows.
  EXPECT_EQ(f.Methods(), (Methods{"targetHttpsProxies.setSslCertificates"}));
}

TEST(RegionTargetHttpsProxy, ReadTakesIntegersAndRefusesMembersOfTheWrongKind) {
  EngineFixture f;
  ASSERT_TRUE(lb_global::lbtest::StartCompute(f, kComputeRegionTargetHttpsProxy));
  ASSERT_TRUE(f.h->Apply(J(kRegionHttpsProxyConfig)));
  // A copy, so that each case starts from the good object and not from the damage of the case
  // before.
  const json good = *f.cloud->Resource(kRegionHttpsProxyObject);
  struct Case {
    const char* answer;  // merged into the stored object; null removes
    const char* error;
  };
  // By the merge-patch rules a null removes the member, so in the last row the decoder finds no
  // selfLink at all and reports it as null.
  const Case cases[] = {
      {R"({"sslCertificates": "projects/p1/regions/r1/sslCertificates/cert-a"})", "member \"sslCertificates\" is not a list"},
      {R"({"sslCertificates": [7]})", "member \"sslCertificates\" is not a list of texts"},
      {R"({"urlMap": {"name": "m1"}})", "member \"urlMap\" is not a text"},
      {R"({"region": 3})", "member \"region\" is not a text"},
      {R"({"selfLink": null})", "member \"selfLink\" is not a text: null"},
  };
  for (const Case& c : cases) {
    json stored = good;
    stored.merge_patch(J(c.answer));
    f.cloud->Put(kRegionHttpsProxyObject, stored);
    // As scripted: a service answers no such member.
    f.cloud->Script({.method = "targetHttpsProxies.get"}, Answer::JSON(stored));
    auto read = f.h->Refresh();
    ASSERT_FALSE(read) << c.answer;
    EXPECT_TRUE(read.error().Message().starts_with("Error reading RegionTargetHttpsProxy: ")) << read.error().Message();
    EXPECT_NE(read.error().Message().find(c.error), std::string::npos) << read.error().Message();
  }
  // The number comes as text or as a number with a fraction.
  for (const char* id : {R"("4711")", "4711.9"}) {
    json stored = good;
    stored["id"] = J(id);
    f.cloud->Put(kRegionHttpsProxyObject, stored);
    ASSERT_TRUE(f.h->Refresh()) << id;
    EXPECT_EQ(f.h->Get("proxy_id"), 4711) << id;
  }
}

TEST(RegionTargetHttpsProxy, ImportsGoneObjectsAndDeletes) {
  EngineFixture f;
  ASSERT_TRUE(lb_global::lbtest::StartCompute(f, kComputeRegionTargetHttpsProxy));
  ASSERT_TRUE(f.h->Apply(J(kRegionHttpsProxyConfig)));
  // The short forms take what they lack from the provider, and the full URL is accepted for the
  // path it ends in.
  for (const char* id : {"web", "r1/web", "p1/r1/web", "projects/p1/regions/r1/targetHttpsProxies/web",
                         "https://www.zentaraapis.com/compute/v1/projects/p1/regions/r1/targetHttpsProxies/web"}) {
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p1/regions/r1/targetHttpsProxies/web") << id;
    // Nothing but the service's answer feeds an import, so the certificate appears as a full link
    // and not as the cert-a of the configuration.
    EXPECT_EQ(f.h->Get("ssl_certificates"),
              json::array({torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p1/regions/r1/sslCertificates/cert-a"}))
        << id;
  }

  {
    lb_global::lbtest::DebugLog debug;
    // The object goes without the engine knowing. The refresh still succeeds, but it drops the
    // state and logs a warning.
    f.cloud->Remove(kRegionHttpsProxyObject);
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_FALSE(f.h->Exists());
    EXPECT_TRUE(debug.log.Has("[WARN] Removing ComputeRegionTargetHttpsProxy "
                              "\"projects/p1/regions/r1/targetHttpsProxies/web\" because it's gone"));
  }
  // The state is empty by now, so this apply creates the proxy anew.
  ASSERT_TRUE(f.h->Apply(J(kRegionHttpsProxyConfig)));
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  // A delete waits for its operation but does not read the object again.
  EXPECT_EQ(f.Methods(), (Methods{"targetHttpsProxies.delete", "operations.get"}));
  EXPECT_FALSE(f.cloud->Resource(kRegionHttpsProxyObject));
  ASSERT_TRUE(f.h->Apply(J(kRegionHttpsProxyConfig)));
  // The state still holds the proxy, so Destroy does send the delete and meets the 404.
  f.cloud->Remove(kRegionHttpsProxyObject);
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Methods(), (Methods{"targetHttpsProxies.delete"})) << "a 404 is done without a wait";
}

}  // namespace
}  // namespace provider::lb_regional

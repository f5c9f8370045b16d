/*
 * Runs the HTTPS proxy's descriptor through the engine against a fake cloud. The tests apply a
 * configuration, check the requests the fake received and the state that was stored, and in most
 * cases plan again to see whether it settles. Where the service's answer matters, a test
 * overwrites the object held by the fake and refreshes before it looks at the state. Requests pile
 * up in the fake, so a test clears them before a step whose whole list it checks.
 */
#include "provider/lb_global/resource_compute_target_https_proxy.h"

#include <gtest/gtest.h>

#include "provider/lb_global/lb_test_support.h"

namespace provider::lb_global {
namespace {

using core::EngineFixture;
using lbtest::J;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using Methods = std::vector<std::string>;

// Key of the proxy in the fake's store; it follows from project p1 and the name "web" in the
// configuration below, so the two must change together.
constexpr const char* kHttpsProxyObject = "compute/v1/projects/p1/global/targetHttpsProxies/web";
constexpr const char* kHttpsProxyConfig = R"({"name": "web", "url_map": "m1", "ssl_certificates": ["a"]})";

TEST(TargetHttpsProxy, CertificatesAreGlobalLinksOfTheirOwnProjectOrOfTheProxys) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetHttpsProxy));
  EXPECT_FALSE(f.h->Plan(J(R"({"name": "hp", "url_map": "um", "ssl_certificates": []})")))
      << "a proxy authenticates itself with one certificate at least";
  // The empty list is refused while planning, before a request leaves.
  EXPECT_TRUE(f.cloud->Requests().empty());
  struct Case {
    const char* given;
    const char* sent;
  };
  // A bare name takes the provider's project p1, a relative link keeps its own p2, and a full link
  // loses its host and version but keeps p3.
  const Case cases[] = {
      {"a", "projects/p1/global/sslCertificates/a"},
      {"projects/p2/global/sslCertificates/b", "projects/p2/global/sslCertificates/b"},
      {"https://www.zentaraapis.com/compute/v1/projects/p3/global/sslCertificates/d",
       "projects/p3/global/sslCertificates/d"},
      // Only the name of another scope's link survives.
      {"projects/p2/regions/r1/sslCertificates/c", "projects/p1/global/sslCertificates/c"},
  };
  json cfg = J(kHttpsProxyConfig);
  cfg["ssl_certificates"] = json::array();
  json want = json::array();
  for (const Case& c : cases) {
    cfg["ssl_certificates"].push_back(c.given);
    want.push_back(c.sent);
  }
  ASSERT_TRUE(f.h->Apply(cfg));
  // A new proxy sends the default "NONE", although the configuration has no quic_override, because
  // the suppression does not apply before the proxy has an id.
  EXPECT_EQ(f.Sent("targetHttpsProxies.create"),
            (json{{"name", "web"}, {"quicOverride", "NONE"}, {"sslCertificates", want},
                  {"urlMap", "projects/p1/global/urlMaps/m1"}}));

  // Links come back in v1 form, null elements dropped; names and relative
  // links of the same certificates plan nothing.
  json stored = *f.cloud->Resource(kHttpsProxyObject);
  stored["sslCertificates"] = J(R"(["https://www.zentaraapis.com/compute/beta/projects/p1/global/sslCertificates/a",
                                     null, "projects/p2/global/sslCertificates/b"])");
  f.cloud->Put(kHttpsProxyObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  // The beta link is rewritten to v1, while the relative link has no version to rewrite and is
  // stored as it came.
  EXPECT_EQ(f.h->Get("ssl_certificates"),
            J(R"(["https://www.zentaraapis.com/compute/v1/projects/p1/global/sslCertificates/a",
                  "projects/p2/global/sslCertificates/b"])"));
  json named = cfg;
  named["ssl_certificates"] = J(R"(["a", "projects/p2/global/sslCertificates/b"])");
  auto plan = f.h->Plan(named);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());

  // Every given form, the regional link among them, names the certificate
  // it was sent as, which the service answers in a full link.
  json links = json::array();
  for (const Case& c : cases) links.push_back(std::string("https://www.zentaraapis.com/compute/v1/") + c.sent);
  stored["sslCertificates"] = links;
  f.cloud->Put(kHttpsProxyObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  // cfg still holds "projects/p2/regions/r1/sslCertificates/c", which must match the stored link
  // to p1's global certificate "c", the one it was sent as.
  auto given = f.h->Plan(cfg);
  ASSERT_TRUE(given);
  // The streamed text is evaluated only when the check fails, so begin() is not dereferenced on an
  // empty plan.
  EXPECT_TRUE(given->Empty()) << given->attributes.begin()->first;
}

TEST(TargetHttpsProxy, EachChangedGroupIsOneVerbInOrderAndAFailureKeepsTheEarlierOnes) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetHttpsProxy));
  ASSERT_TRUE(f.h->Apply(J(kHttpsProxyConfig)));

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "web", "url_map": "m1", "ssl_certificates": ["a"], "quic_override": "ENABLE"})")));
  // One changed group gives one verb, then the poll of its operation, then a single read that
  // refreshes the state.
  EXPECT_EQ(f.Methods(), (Methods{"targetHttpsProxies.setQuicOverride", "operations.get", "targetHttpsProxies.get"}));
  EXPECT_EQ(f.Calls("targetHttpsProxies.setQuicOverride").at(0).path,
            "/compute/v1/projects/p1/global/targetHttpsProxies/web/setQuicOverride");
  EXPECT_EQ(f.Sent("targetHttpsProxies.setQuicOverride"), J(R"({"quicOverride": "ENABLE"})"));

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "web", "url_map": "m2", "ssl_certificates": ["b"], "quic_override": "ENABLE"})")));
  // quic_override is still "ENABLE", so its verb is left out. The certificates go before the map,
  // and both paths lack "global/" while the read has it.
  EXPECT_EQ(lbtest::Paths(f), (Methods{"POST /compute/v1/projects/p1/targetHttpsProxies/web/setSslCertificates",
                                       "POST /compute/v1/projects/p1/targetHttpsProxies/web/setUrlMap",
                                       "GET /compute/v1/projects/p1/global/targetHttpsProxies/web"}));
  EXPECT_EQ(f.Sent("targetHttpsProxies.setSslCertificates"),
            J(R"({"sslCertificates": ["projects/p1/global/sslCertificates/b"]})"));
  EXPECT_EQ(f.Sent("targetHttpsProxies.setUrlMap"), J(R"({"urlMap": "projects/p1/global/urlMaps/m2"})"));
  EXPECT_EQ(f.h->Attr("url_map"), torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p1/global/urlMaps/m2");

  // The certificates go through, the map is refused: the state keeps the new
  // certificates and the old map.
  f.cloud->Script({.method = "targetHttpsProxies.setUrlMap"}, Answer::Error(400, "no such map", "invalid"));
  auto failed = f.h->Apply(J(R"({"name": "web", "url_map": "m3", "ssl_certificates": ["c"], "quic_override": "ENABLE"})"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with(
      "Error updating TargetHttpsProxy \"projects/p1/global/targetHttpsProxies/web\": "))
      << failed.error().Message();
  // The state holds the configured "c" and not a link, since the update fails before the read that
  // would store the service's answer.
  EXPECT_EQ(f.h->Get("ssl_certificates"), J(R"(["c"])"));
  EXPECT_EQ(f.h->Attr("url_map"), torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p1/global/urlMaps/m2");
}

TEST(TargetHttpsProxy, ARemovedPolicyPostsTheEmptyObjectAndQuicReadsAsNoneWhenAbsent) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetHttpsProxy));
  json cfg = J(kHttpsProxyConfig);
  cfg["ssl_policy"] = "strict";
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_EQ(f.Sent("targetHttpsProxies.create")["sslPolicy"], "projects/p1/global/sslPolicies/strict");

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(J(kHttpsProxyConfig)));
  EXPECT_EQ(f.Methods(), (Methods{"targetHttpsProxies.setSslPolicy", "operations.get", "targetHttpsProxies.get"}));
  EXPECT_EQ(f.Calls("targetHttpsProxies.setSslPolicy").at(0).path,
            "/compute/v1/projects/p1/global/targetHttpsProxies/web/setSslPolicy");
  // With no policy left to name, the member is left out of the body; the verb itself, sent with
  // {}, is what removes the policy.
  EXPECT_EQ(f.Sent("targetHttpsProxies.setSslPolicy"), json::object());
  EXPECT_EQ(f.h->Attr("ssl_policy"), "");
  auto plan = f.h->Plan(J(kHttpsProxyConfig));
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());

  for (const char* answer : {R"({})", R"({"quicOverride": ""})", R"({"quicOverride": "DISABLE"})"}) {
    json stored = *f.cloud->Resource(kHttpsProxyObject);
    // update() adds or replaces members but removes none, so without this erase the {} case would
    // still answer the stored override.
    stored.erase("quicOverride");
    stored.update(J(answer));
    f.cloud->Put(kHttpsProxyObject, stored);
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Attr("quic_override"), std::string(answer).find("DISABLE") != std::string::npos ? "DISABLE" : "NONE")
        << answer;
  }
  EXPECT_FALSE(f.h->Plan(J(R"({"name": "web", "url_map": "m1", "ssl_certificates": ["a"], "quic_override": "on"})")));
}

// An empty override is no override: the service's "NONE", which the read
// stores, plans nothing, whichever of the two was configured first.
TEST(TargetHttpsProxy, AnEmptyQuicOverrideIsNone) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetHttpsProxy));
  json cfg = J(kHttpsProxyConfig);
  cfg["quic_override"] = "";
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_FALSE(f.Sent("targetHttpsProxies.create").contains("quicOverride"));
  EXPECT_EQ(f.h->Attr("quic_override"), "NONE");
  // The state holds "NONE" in both rounds, since planning stores nothing: "" is dropped as a
  // change by the suppression, and "NONE" equals the state.
  for (const char* quic : {"", "NONE"}) {
    cfg["quic_override"] = quic;
    auto plan = f.h->Plan(cfg);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty()) << "quic_override = \"" << quic << "\"";
  }
  // A real override still changes in place.
  cfg["quic_override"] = "ENABLE";
  auto plan = f.h->Plan(cfg);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_FALSE(plan->Empty());
}

TEST(TargetHttpsProxy, ImportTakesTheProvidersProjectWhereTheIdGivesNone) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetHttpsProxy));
  ASSERT_TRUE(f.h->Apply(J(kHttpsProxyConfig)));
  // The first id names no project and takes p1 from the provider; the other two carry it. The
  // three must end in the same full id, the form the descriptor's id template gives.
  for (const char* id : {"web", "p1/web", "projects/p1/global/targetHttpsProxies/web"}) {
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p1/global/targetHttpsProxies/web") << id;
    EXPECT_EQ(f.h->Attr("name"), "web");
    EXPECT_EQ(f.h->Attr("project"), "p1");
  }
}

}  // namespace
}  // namespace provider::lb_global

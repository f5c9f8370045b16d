// The target SSL proxy and its plain sibling, the target TCP proxy (their
// rows and verbs are the same but for the certificate and the policy).
#include "provider/lb_global/resource_compute_target_ssl_proxy.h"

#include <gtest/gtest.h>

#include "provider/lb_global/lb_test_support.h"
#include "provider/lb_global/resource_compute_target_tcp_proxy.h"

namespace provider::lb_global {
namespace {

using core::EngineFixture;
using lbtest::J;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using Methods = std::vector<std::string>;

constexpr const char* kSslProxyObject = "compute/v1/projects/p1/global/targetSslProxies/tls";
constexpr const char* kSslProxyConfig = R"({"name": "tls", "backend_service": "b", "ssl_certificates": ["c1"]})";

TEST(TargetSslProxy, EveryFormOfTheBackendIsOneRelativeLinkAndPlansNothingAfterRead) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetSslProxy));
  ASSERT_TRUE(f.h->Apply(J(kSslProxyConfig)));
  EXPECT_EQ(f.Sent("targetSslProxies.create"),
            J(R"({"name": "tls", "proxyHeader": "NONE", "service": "projects/p1/global/backendServices/b",
                  "sslCertificates": ["projects/p1/global/sslCertificates/c1"]})"));

  // The service answers with full links.
  json stored = *f.cloud->Resource(kSslProxyObject);
  stored["service"] = "https://www.zentaraapis.com/compute/v1/projects/p1/global/backendServices/b";
  stored["sslCertificates"] = J(R"(["https://www.zentaraapis.com/compute/v1/projects/p1/global/sslCertificates/c1"])");
  f.cloud->Put(kSslProxyObject, stored);
  ASSERT_TRUE(f.h->Refresh());

  const struct {
    const char* given;
    const char* sent;
    bool same;  // names the stored backend
  } cases[] = {
      {"b", "projects/p1/global/backendServices/b", true},
      {"projects/p1/global/backendServices/b", "projects/p1/global/backendServices/b", true},
      {"https://www.zentaraapis.com/compute/beta/projects/p1/global/backendServices/b",
       "projects/p1/global/backendServices/b", true},
      {"projects/p2/global/backendServices/b", "projects/p2/global/backendServices/b", false},
      // Another scope's link keeps only its name: it is the stored backend.
      {"projects/p2/regions/r1/backendServices/b", "projects/p1/global/backendServices/b", true},
  };
  for (const auto& c : cases) {
    json cfg = J(kSslProxyConfig);
    cfg["backend_service"] = c.given;
    auto plan = f.h->Plan(cfg);
    ASSERT_TRUE(plan) << c.given << ": " << plan.error().Message();
    EXPECT_EQ(plan->Empty(), c.same) << c.given;

    EngineFixture fresh;
    ASSERT_TRUE(lbtest::StartCompute(fresh, kComputeTargetSslProxy));
    ASSERT_TRUE(fresh.h->Apply(cfg)) << c.given;
    EXPECT_EQ(fresh.Sent("targetSslProxies.create")["service"], c.sent) << c.given;
  }
}

TEST(TargetSslProxy, TheVerbsGoInTheirOrderUnderGlobalAndAFailureStopsTheRest) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetSslProxy));
  json cfg = J(kSslProxyConfig);
  cfg["ssl_policy"] = "strict";
  ASSERT_TRUE(f.h->Apply(cfg));

  f.cloud->ClearRequests();
  json changed = J(R"({"name": "tls", "backend_service": "b2", "ssl_certificates": ["c2"],
                       "ssl_policy": "loose", "proxy_header": "PROXY_V1"})");
  ASSERT_TRUE(f.h->Apply(changed));
  const std::string object = "/compute/v1/projects/p1/global/targetSslProxies/tls";
  EXPECT_EQ(lbtest::Paths(f), (Methods{"POST " + object + "/setProxyHeader", "POST " + object + "/setBackendService",
                                       "POST " + object + "/setSslCertificates", "POST " + object + "/setSslPolicy",
                                       "GET " + object}));
  EXPECT_EQ(f.Sent("targetSslProxies.setProxyHeader"), J(R"({"proxyHeader": "PROXY_V1"})"));
  EXPECT_EQ(f.Sent("targetSslProxies.setBackendService"), J(R"({"service": "projects/p1/global/backendServices/b2"})"));
  EXPECT_EQ(f.Sent("targetSslProxies.setSslCertificates"),
            J(R"({"sslCertificates": ["projects/p1/global/sslCertificates/c2"]})"));
  EXPECT_EQ(f.Sent("targetSslProxies.setSslPolicy"), J(R"({"sslPolicy": "projects/p1/global/sslPolicies/loose"})"));
  auto plan = f.h->Plan(changed);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());

  // A refused header sends nothing after it; the state keeps the old values.
  f.cloud->ClearRequests();
  f.cloud->Script({.method = "targetSslProxies.setProxyHeader"}, Answer::Error(400, "bad header", "invalid"));
  auto failed = f.h->Apply(J(R"({"name": "tls", "backend_service": "b3", "ssl_certificates": ["c2"],
                                 "ssl_policy": "loose", "proxy_header": "NONE"})"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with(
      "Error updating TargetSslProxy \"projects/p1/global/targetSslProxies/tls\": "))
      << failed.error().Message();
  EXPECT_EQ(f.Methods(), (Methods{"targetSslProxies.setProxyHeader"}));
  EXPECT_EQ(f.h->Attr("proxy_header"), "PROXY_V1");
  EXPECT_EQ(f.h->Attr("backend_service"), "projects/p1/global/backendServices/b2");

  // A removed policy posts the empty object.
  f.cloud->ClearRequests();
  changed.erase("ssl_policy");
  ASSERT_TRUE(f.h->Apply(changed));
  EXPECT_EQ(f.Methods(), (Methods{"targetSslProxies.setSslPolicy", "operations.get", "targetSslProxies.get"}));
  EXPECT_EQ(f.Sent("targetSslProxies.setSslPolicy"), json::object());
}

TEST(TargetSslProxy, AHeaderOfAnotherCaseAndASecondCertificateAreRefusedBeforeAnyRequest) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetSslProxy));
  json lower = J(kSslProxyConfig);
  lower["proxy_header"] = "none";
  auto refused = f.h->Plan(lower);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("expected proxy_header to be one of [NONE PROXY_V1 ], got none"),
            std::string::npos)
      << refused.error().Message();
  json two = J(kSslProxyConfig);
  two["ssl_certificates"] = J(R"(["c1", "c2"])");
  EXPECT_FALSE(f.h->Plan(two));
  json empty = J(kSslProxyConfig);
  empty["proxy_header"] = "";
  EXPECT_TRUE(f.h->Plan(empty)) << "empty text passes";
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST(TargetTcpProxy, TwoVerbsInOrderAndTheImportOfABareName) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetTcpProxy));
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "tcp", "backend_service": "b"})")));
  EXPECT_EQ(f.Sent("targetTcpProxies.create"),
            J(R"({"name": "tcp", "proxyHeader": "NONE", "service": "projects/p1/global/backendServices/b"})"));

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "tcp", "backend_service": "b2", "proxy_header": "PROXY_V1"})")));
  const std::string object = "/compute/v1/projects/p1/global/targetTcpProxies/tcp";
  EXPECT_EQ(lbtest::Paths(f), (Methods{"POST " + object + "/setProxyHeader", "POST " + object + "/setBackendService",
                                       "GET " + object}));
  auto replaced = f.h->Plan(J(R"({"name": "tcp", "backend_service": "b2", "proxy_header": "PROXY_V1",
                                  "description": "d"})"));
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->RequiresNew());

  ASSERT_TRUE(f.h->Import("tcp"));
  EXPECT_EQ(f.h->State()->id, "projects/p1/global/targetTcpProxies/tcp");
  EXPECT_EQ(f.h->Attr("backend_service"), "projects/p1/global/backendServices/b2");
}

}  // namespace
}  // namespace provider::lb_global

#include "provider/lb_global/resource_compute_target_http_proxy.h"

#include <gtest/gtest.h>

#include "provider/lb_global/lb_test_support.h"

namespace provider::lb_global {
namespace {

using core::EngineFixture;
using lbtest::J;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using Methods = std::vector<std::string>;

constexpr const char* kHttpProxyObject = "compute/v1/projects/p1/global/targetHttpProxies/web";
constexpr const char* kHttpProxyConfig = R"({"name": "web", "url_map": "my-map"})";

TEST(TargetHttpProxy, CreateReadsTheMapLinkBackAndSetUrlMapGoesWithoutGlobal) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetHttpProxy));
  ASSERT_TRUE(f.h->Apply(J(kHttpProxyConfig)));
  EXPECT_EQ(lbtest::Paths(f), (Methods{"POST /compute/v1/projects/p1/global/targetHttpProxies",
                                       "GET /compute/v1/projects/p1/global/targetHttpProxies/web"}));
  EXPECT_EQ(f.Methods()[1], "operations.get");
  EXPECT_EQ(f.Sent("targetHttpProxies.create"), J(R"({"name": "web", "urlMap": "projects/p1/global/urlMaps/my-map"})"));
  EXPECT_EQ(f.h->State()->id, "projects/p1/global/targetHttpProxies/web");
  EXPECT_EQ(f.h->Attr("project"), "p1");
  EXPECT_TRUE(f.h->Get("proxy_id").is_number_integer()) << f.h->Get("proxy_id").dump();

  // The service answers a full link, here of the beta API: stored as v1, and
  // the bare name still plans nothing.
  json stored = *f.cloud->Resource(kHttpProxyObject);
  stored["urlMap"] = "https://www.zentaraapis.com/compute/beta/projects/p1/global/urlMaps/my-map";
  f.cloud->Put(kHttpProxyObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("url_map"), "https://www.zentaraapis.com/compute/v1/projects/p1/global/urlMaps/my-map");
  auto plan = f.h->Plan(J(kHttpProxyConfig));
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "web", "url_map": "projects/p2/global/urlMaps/other"})")));
  EXPECT_EQ(f.Methods(), (Methods{"targetHttpProxies.setUrlMap", "operations.get", "targetHttpProxies.get"}));
  EXPECT_EQ(f.Calls("targetHttpProxies.setUrlMap").at(0).path, "/compute/v1/projects/p1/targetHttpProxies/web/setUrlMap");
  EXPECT_EQ(f.Sent("targetHttpProxies.setUrlMap"), J(R"({"urlMap": "projects/p2/global/urlMaps/other"})"));
  EXPECT_EQ(f.h->Attr("url_map"), torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p2/global/urlMaps/other");

  for (const char* changed : {R"({"name": "web2", "url_map": "projects/p2/global/urlMaps/other"})",
                              R"({"name": "web", "url_map": "projects/p2/global/urlMaps/other", "description": "d"})"}) {
    auto replaced = f.h->Plan(J(changed));
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->RequiresNew()) << changed;
  }
}

TEST(TargetHttpProxy, GoneObjectsAndFailures) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetHttpProxy));
  ASSERT_TRUE(f.h->Apply(J(kHttpProxyConfig)));

  f.cloud->Script({.method = "targetHttpProxies.get"}, Answer::Error(403, "denied", "forbidden"));
  auto denied = f.h->Refresh();
  ASSERT_FALSE(denied);
  EXPECT_TRUE(denied.error().Message().starts_with(
      "Error reading ComputeTargetHttpProxy \"projects/p1/global/targetHttpProxies/web\": "))
      << denied.error().Message();

  f.cloud->Script({.method = "targetHttpProxies.delete"}, Answer::Error(403, "denied", "forbidden"));
  auto refused = f.h->Destroy();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("Error reading TargetHttpProxy: ")) << refused.error().Message();
  EXPECT_TRUE(f.h->Exists());

  {
    lbtest::DebugLog debug;
    f.cloud->Remove(kHttpProxyObject);
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_FALSE(f.h->Exists());
    EXPECT_TRUE(debug.log.Has(
        "[WARN] Removing ComputeTargetHttpProxy \"projects/p1/global/targetHttpProxies/web\" because it's gone"));
  }

  // A delete answered 404 is done, without a wait.
  ASSERT_TRUE(f.h->Apply(J(kHttpProxyConfig)));
  f.cloud->Remove(kHttpProxyObject);
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Methods(), (Methods{"targetHttpProxies.delete"}));
}

TEST(TargetHttpProxy, AReferenceWithoutAProjectFailsBeforeAnyRequest) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeTargetHttpProxy, R"({"project": ""})"));
  auto created = f.h->Apply(J(kHttpProxyConfig));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().Message(), "Invalid value for url_map: project: required field is not set");
  EXPECT_TRUE(f.cloud->Requests().empty());
}

}  // namespace
}  // namespace provider::lb_global

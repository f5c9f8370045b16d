#include "provider/lb_backends/resource_compute_http_health_check.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::lb_backends {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::OperationScript;

struct Legacy {
  const core::ResourceDescriptor* desc;
  std::string collection;
  int port;
};

class LegacyHealthCheckTest : public ::testing::TestWithParam<Legacy> {};

TEST_P(LegacyHealthCheckTest, DefaultsEmptyFieldsUpdatesImportAndDelete) {
  const Legacy& t = GetParam();
  EngineFixture f;
  ASSERT_TRUE(f.Start(*t.desc, {{"ComputeBasePath", "compute/v1/"}}));
  const std::string create = t.collection + ".create", update = t.collection + ".update";
  ASSERT_TRUE(f.h->Apply({{"name", "c1"}}));
  EXPECT_EQ(f.Sent(create), (json{{"name", "c1"},
                                  {"checkIntervalSec", 5},
                                  {"healthyThreshold", 2},
                                  {"port", t.port},
                                  {"requestPath", "/"},
                                  {"timeoutSec", 5},
                                  {"unhealthyThreshold", 2}}));
  const std::string id = "projects/p/global/" + t.collection + "/c1";
  EXPECT_EQ(f.h->State()->id, id);

  // Zero and empty values stay out of a create.
  EngineFixture g;
  ASSERT_TRUE(g.Start(*t.desc, {{"ComputeBasePath", "compute/v1/"}}));
  ASSERT_TRUE(g.h->Apply({{"name", "c1"}, {"port", 0}, {"request_path", ""}, {"host", ""}, {"timeout_sec", 0}}));
  EXPECT_EQ(g.Sent(create), (json{{"name", "c1"}, {"checkIntervalSec", 5}, {"healthyThreshold", 2},
                                  {"unhealthyThreshold", 2}}));

  // An update of the description alone PUTs every non-empty field.
  ASSERT_TRUE(f.h->Apply({{"name", "c1"}, {"description", "d"}, {"timeout_sec", 30}}));
  ASSERT_EQ(f.Calls(update).size(), 1u);
  EXPECT_EQ(f.Calls(update).at(0).http_method, "PUT");
  EXPECT_EQ(f.Sent(update), (json{{"name", "c1"},
                                  {"description", "d"},
                                  {"checkIntervalSec", 5},
                                  {"healthyThreshold", 2},
                                  {"port", t.port},
                                  {"requestPath", "/"},
                                  {"timeoutSec", 30},
                                  {"unhealthyThreshold", 2}}))
      << "a time-out above the interval is the service's to refuse";

  const std::string object = "compute/v1/" + id;
  json stored = *f.cloud->Resource(object);
  stored["port"] = "8080";
  stored["healthyThreshold"] = 3.0;
  f.cloud->Put(object, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("port"), 8080);
  EXPECT_EQ(f.h->Get("healthy_threshold"), 3);

  for (std::string imported : {id, std::string("p/c1"), std::string("c1")}) {
    ASSERT_TRUE(f.h->Import(imported)) << imported;
    EXPECT_EQ(f.h->State()->id, id);
  }
  f.cloud->Remove(object);
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{t.collection + ".delete"}));
}

TEST_P(LegacyHealthCheckTest, CreateWaitOfNinetySecondsRunsOneMinute) {
  const Legacy& t = GetParam();
  EngineFixture f;
  ASSERT_TRUE(f.Start(*t.desc, {{"ComputeBasePath", "compute/v1/"}}));
  f.cloud->ScriptOperation(OperationScript{.never = true});
  const auto start = f.clock.Now();
  auto st = f.h->Apply({{"name", "c1"}, {"timeouts", {{"create", "90s"}}}});
  ASSERT_FALSE(st);
  const auto waited = f.clock.Now() - start;
  EXPECT_GE(waited, std::chrono::minutes(1));
  EXPECT_LT(waited, std::chrono::seconds(90) + std::chrono::seconds(40)) << "the wait is not longer than a minute "
                                                                             "and its grace";
  EXPECT_NE(st.error().Message().find("Error waiting to create"), std::string::npos) << st.error().Message();
  EXPECT_TRUE(f.h->Exists()) << "a wait that runs out keeps the id";
}

INSTANTIATE_TEST_SUITE_P(HttpAndHttps, LegacyHealthCheckTest,
                         ::testing::Values(Legacy{&kComputeHttpHealthCheck, "httpHealthChecks", 80},
                                           Legacy{&kComputeHttpsHealthCheck, "httpsHealthChecks", 443}),
                         [](const auto& info) { return info.param.collection; });

}  // namespace
}  // namespace provider::lb_backends

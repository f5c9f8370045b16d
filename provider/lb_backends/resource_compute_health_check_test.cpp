#include "provider/lb_backends/resource_compute_health_check.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::lb_backends {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::OperationScript;

constexpr const char* kHealthCheckObject = "compute/v1/projects/p/global/healthChecks/hc1";

json Check(std::string block, json element) {
  return {{"name", "hc1"}, {std::move(block), json::array({std::move(element)})}};
}

class HealthCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.Start(kComputeHealthCheck, {{"ComputeBasePath", "compute/v1/"}})); }
  EngineFixture f;
};

TEST_F(HealthCheckTest, PortRulesNameTheirBlock) {
  struct Case {
    json element;
    std::string error;  // "" accepted; "%s" is the block key
  };
  const Case cases[] = {
      {{{"port_specification", "USE_NAMED_PORT"}, {"port", 8080}, {"port_name", "web"}},
       "Error in %s: port cannot be specified when using port_specification USE_NAMED_PORT."},
      {{{"port_specification", "USE_NAMED_PORT"}},
       "Error in %s: Must specify port_name when using USE_NAMED_PORT as port_specification."},
      {{{"port_specification", "USE_SERVING_PORT"}, {"port", 0}}, ""},
      {{{"port_specification", "USE_SERVING_PORT"}, {"port_name", "web"}},
       "Error in %s: port_name cannot be specified when using port_specification USE_SERVING_PORT."},
      {{{"port_specification", "USE_SERVING_PORT"}, {"port", 81}},
       "Error in %s: port cannot be specified when using port_specification USE_SERVING_PORT."},
      {{{"port_specification", "USE_FIXED_PORT"}, {"port", 81}, {"port_name", "web"}}, ""},
  };
  for (std::string_view block : healthcheck::kProtocolBlocks) {
    for (const Case& c : cases) {
      auto plan = f.h->Plan(Check(std::string(block), c.element));
      if (c.error.empty()) {
        EXPECT_TRUE(plan) << block << " " << c.element.dump() << ": " << plan.error().Message();
        continue;
      }
      ASSERT_FALSE(plan) << block << " " << c.element.dump();
      std::string want = c.error;
      want.replace(want.find("%s"), 2, block);
      EXPECT_NE(plan.error().Message().find(want), std::string::npos) << plan.error().Message();
    }
  }
  // The value lists are case-sensitive; the empty text is allowed.
  EXPECT_FALSE(f.h->Plan(Check("tcp_health_check", {{"port_specification", "use_fixed_port"}})));
  EXPECT_TRUE(f.h->Plan(Check("tcp_health_check", {{"port_specification", ""}, {"port", 1}})));
  EXPECT_FALSE(f.h->Plan({{"name", "hc1"},
                          {"tcp_health_check", {{{"port", 1}}}},
                          {"ssl_health_check", {{{"port", 2}}}}}))
      << "exactly one protocol block";
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST_F(HealthCheckTest, EncoderSetsTheTypeAndTheDefaultPort) {
  struct Case {
    std::string block;
    json element;
    std::string member;
    std::string type;
    json port;  // null: no port sent
  };
  const Case cases[] = {
      {"tcp_health_check", {{"port_specification", "USE_FIXED_PORT"}}, "tcpHealthCheck", "TCP", 80},
      {"ssl_health_check", {{"port_specification", "USE_FIXED_PORT"}}, "sslHealthCheck", "SSL", 443},
      {"http2_health_check", {{"port_specification", "USE_FIXED_PORT"}}, "http2HealthCheck", "HTTP2", 443},
      {"http_health_check", {{"host", "h"}}, "httpHealthCheck", "HTTP", 80},
      {"https_health_check", {{"port_name", "web"}}, "httpsHealthCheck", "HTTPS", nullptr},
      {"https_health_check", {{"port", 8443}}, "httpsHealthCheck", "HTTPS", 8443},
      {"tcp_health_check", {{"port_specification", "USE_SERVING_PORT"}}, "tcpHealthCheck", "TCP", nullptr},
      // Every member empty: the object is made for the default port.
      {"tcp_health_check", {{"proxy_header", ""}}, "tcpHealthCheck", "TCP", 80},
  };
  for (const Case& c : cases) {
    EngineFixture g;
    ASSERT_TRUE(g.Start(kComputeHealthCheck, {{"ComputeBasePath", "compute/v1/"}}));
    auto st = g.h->Apply(Check(c.block, c.element));
    ASSERT_TRUE(st) << c.block << ": " << st.error().Message();
    json sent = g.Sent("healthChecks.create");
    EXPECT_EQ(sent["type"], c.type) << c.block;
    ASSERT_TRUE(sent[c.member].is_object()) << sent.dump();
    EXPECT_EQ(sent[c.member].value("port", json()), c.port) << c.block << " " << c.element.dump();
    EXPECT_TRUE(g.h->Plan(Check(c.block, c.element))->Empty()) << c.block << " " << c.element.dump();
  }
}

TEST_F(HealthCheckTest, NoProtocolBlockFailsBeforeAnyRequest) {
  EXPECT_FALSE(f.h->Plan({{"name", "hc1"}})) << "exactly one protocol block";
  const platform::vz::SchemaMap schema = core::BuildSchema(kComputeHealthCheck.fields);
  auto d = platform::vz::ResourceData::FromValue(&schema, json{{"name", "hc1"}});
  auto body = resourceComputeHealthCheckEncoder(d, *f.config, json::object());
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().Message(), "error in HealthCheck hc1: No health check block specified.");
}

TEST_F(HealthCheckTest, StoredDefaultPortIsNoChangeWhereTheEncoderSendsIt) {
  struct Case {
    std::string block;
    json element;
    int stored;
    bool shown;
  };
  const Case cases[] = {
      {"https_health_check", {{"port_specification", "USE_FIXED_PORT"}}, 443, false},
      {"https_health_check", {{"request_path", "/x"}}, 443, false},
      {"https_health_check", {{"port_name", "web"}}, 443, true},
      {"http2_health_check", {{"port_specification", "USE_FIXED_PORT"}}, 80, true},
      {"tcp_health_check", {{"port_specification", "USE_FIXED_PORT"}}, 80, false},
  };
  for (const Case& c : cases) {
    EngineFixture g;
    ASSERT_TRUE(g.Start(kComputeHealthCheck, {{"ComputeBasePath", "compute/v1/"}}));
    json with_port = c.element;
    with_port["port"] = c.stored;
    ASSERT_TRUE(g.h->Apply(Check(c.block, with_port)));
    auto plan = g.h->Plan(Check(c.block, c.element));
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_EQ(!plan->Empty(), c.shown) << c.block << " " << c.element.dump();
  }
  // Only the port is ever hidden: a changed port name shows.
  EngineFixture g;
  ASSERT_TRUE(g.Start(kComputeHealthCheck, {{"ComputeBasePath", "compute/v1/"}}));
  ASSERT_TRUE(g.h->Apply(Check("https_health_check", {{"port_specification", "USE_FIXED_PORT"}, {"port_name", "a"}})));
  EXPECT_FALSE(
      g.h->Plan(Check("https_health_check", {{"port_specification", "USE_FIXED_PORT"}, {"port_name", "b"}}))->Empty());
  EXPECT_FALSE(portDiffSuppress("https_health_check.#", "1", "0", nullptr));
}

TEST_F(HealthCheckTest, LifecycleReadsConvertsAndWritesWholeObjects) {
  json cfg = Check("tcp_health_check", {{"port", 9000}});
  cfg["log_config"] = {{{"enable", false}}};
  ASSERT_TRUE(f.h->Apply(cfg));
  json sent = f.Sent("healthChecks.create");
  EXPECT_FALSE(sent.contains("logConfig")) << "an empty log object stays out of a create";
  EXPECT_EQ(sent, (json{{"checkIntervalSec", 5},
                        {"healthyThreshold", 2},
                        {"name", "hc1"},
                        {"timeoutSec", 5},
                        {"unhealthyThreshold", 2},
                        {"tcpHealthCheck", {{"port", 9000}, {"proxyHeader", "NONE"}}},
                        {"type", "TCP"}}));
  for (std::string_view other : {"http_health_check", "https_health_check", "http2_health_check", "ssl_health_check"})
    EXPECT_EQ(f.h->Get(other), json::array()) << other;
  EXPECT_EQ(f.h->Attr("type"), "TCP");

  cfg["description"] = "probe";
  ASSERT_TRUE(f.h->Apply(cfg));
  ASSERT_EQ(f.Calls("healthChecks.update").size(), 1u);
  json put = f.Sent("healthChecks.update");
  EXPECT_EQ(put["logConfig"], json::object()) << "the update sends the emptied block";
  EXPECT_EQ(put["description"], "probe");
  EXPECT_EQ(put["checkIntervalSec"], 5);
  EXPECT_EQ(put["tcpHealthCheck"]["port"], 9000);
  EXPECT_EQ(put["type"], "TCP");
  // A cleared description is not sent: the PUT replaces it.
  cfg.erase("description");
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_FALSE(f.Sent("healthChecks.update").contains("description"));
  EXPECT_FALSE(f.cloud->Resource(kHealthCheckObject)->contains("description"));

  json stored = *f.cloud->Resource(kHealthCheckObject);
  stored["checkIntervalSec"] = "10";
  stored["timeoutSec"] = 7.9;
  f.cloud->Put(kHealthCheckObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("check_interval_sec"), 10);
  EXPECT_EQ(f.h->Get("timeout_sec"), 7);

  for (const char* id : {"projects/p/global/healthChecks/hc1", "p/hc1", "hc1"}) {
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p/global/healthChecks/hc1") << id;
  }
  f.cloud->Remove(kHealthCheckObject);
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"healthChecks.delete"})) << "a 404 delete waits for nothing";
}

TEST_F(HealthCheckTest, FailedCreateOperationClearsTheId) {
  f.cloud->ScriptOperation(OperationScript{.error = {{"errors", {{{"code", "QUOTA"}, {"message", "no quota"}}}}}});
  auto st = f.h->Apply(Check("tcp_health_check", {{"port", 1}}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("Error waiting to create HealthCheck: ", 0), 0u) << st.error().Message();
  EXPECT_FALSE(f.h->Exists());
}

class RegionHealthCheckTest : public ::testing::Test {
 protected:
  EngineFixture f;
};

TEST_F(RegionHealthCheckTest, RegionComesFromTheProviderOrTheLink) {
  ASSERT_TRUE(f.Start(kComputeRegionHealthCheck, {{"ComputeBasePath", "compute/v1/"}}, {{"region", "x-region1"}}));
  ASSERT_TRUE(f.h->Apply(Check("tcp_health_check", {{"port_specification", "USE_FIXED_PORT"}})));
  auto creates = f.Calls("regionHealthChecks.create").empty() ? f.Calls("healthChecks.create")
                                                              : f.Calls("regionHealthChecks.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].path, "/compute/v1/projects/p/regions/x-region1/healthChecks");
  json sent = json::parse(creates[0].body);
  EXPECT_FALSE(sent.contains("region"));
  EXPECT_EQ(sent["tcpHealthCheck"]["port"], 80);
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/x-region1/healthChecks/hc1");

  EngineFixture g;
  ASSERT_TRUE(g.Start(kComputeRegionHealthCheck, {{"ComputeBasePath", "compute/v1/"}}, {{"region", "other"}}));
  json cfg = Check("tcp_health_check", {{"port", 5}});
  cfg["region"] = "https://x/compute/v1/projects/p/regions/x-region1";
  ASSERT_TRUE(g.h->Apply(cfg));
  auto reqs = g.cloud->Requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs[0].path, "/compute/v1/projects/p/regions/x-region1/healthChecks");
  EXPECT_EQ(json::parse(reqs[0].body)["region"], "projects/p/global/regions/x-region1");

  // Import fills what the id leaves out from the provider.
  struct Case {
    const char* id;
    const char* want;
  };
  const Case cases[] = {
      {"p1/x-region1/hc1", "projects/p1/regions/x-region1/healthChecks/hc1"},
      {"x-region2/hc1", "projects/p/regions/x-region2/healthChecks/hc1"},
      {"hc1", "projects/p/regions/x-region1/healthChecks/hc1"},
  };
  for (const Case& c : cases) {
    f.cloud->Put(std::string("compute/v1/") + c.want, {{"name", "hc1"}});
    ASSERT_TRUE(f.h->Import(c.id)) << c.id;
    EXPECT_EQ(f.h->State()->id, c.want) << c.id;
  }
  EXPECT_EQ(f.h->Attr("region"), "x-region1") << "the service names the region of a regional object";
  f.cloud->Script({.method = "healthChecks.get"}, torvane_testing::fakecloud::Answer::JSON({{"name", "hc1"}}));
  ASSERT_TRUE(f.h->Import("hc1"));
  EXPECT_EQ(f.h->Attr("region"), "") << "a record without region leaves it empty";
}

TEST_F(RegionHealthCheckTest, NoRegionAnywhere) {
  ASSERT_TRUE(f.Start(kComputeRegionHealthCheck, {{"ComputeBasePath", "compute/v1/"}}));
  auto st = f.h->Apply(Check("tcp_health_check", {{"port", 5}}));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find(
                "Cannot determine region: set in this resource, or set provider-level 'region' or 'zone'."),
            std::string::npos)
      << st.error().Message();
  EXPECT_TRUE(f.cloud->Requests().empty());
}

}  // namespace
}  // namespace provider::lb_backends

// Tests only: the instances group's registered types against a loopback fake
// cloud holding compute instances (attachDisk and detachDisk on their disk
// lists, zonal operations done at their first poll), with waits on a fake
// clock that also moves created instances' status through `statuses` (set
// before SetUp). Project "p", zone "z".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/vz/harness.h"
#include "provider/core/api_clients.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "testing/fake_clock.h"

namespace provider::instances {
platform::Status RegisterResources(core::Registry& registry);
}

namespace provider::instances::cloudtest {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;
using torvane_testing::fakecloud::ResourceRoute;

class InstanceCloudTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud(
        {.services = {&core::api::ComputeV1::Service(), &core::api::ComputeBeta::Service()},
         .operation_polls = 1,
         .routes = {torvane_testing::fakecloud::ComputeInstancesRoute("compute/v1/", statuses)},
         .clock = &clock},
        &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    env = {.baseTransport = c->transport, .clock = &clock};
  }

  platform::vz::Harness HarnessFor(const std::string& type) {
    static const core::Registry* registry = [] {
      auto* r = new core::Registry();
      EXPECT_TRUE(RegisterResources(*r));
      return r;
    }();
    platform::vz::Harness h(*core::Provider(*registry, env), type);
    platform::Status s = h.Configure({{"access_token", "t"},
                                      {"project", "p"},
                                      {"zone", "z"},
                                      {"compute_custom_endpoint", cloud->URL() + "compute/v1/"},
                                      // One store for both versions: the instance
                                      // is inserted through beta and deleted through v1.
                                      {"compute_beta_custom_endpoint", cloud->URL() + "compute/v1/"}});
    EXPECT_TRUE(s) << s.error().Message();
    return h;
  }

  // "METHOD path" below the compute root, one per request.
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    for (const Recorded& r : cloud->Requests()) {
      std::string p = r.path;
      if (p.starts_with("/compute/v1/")) p = p.substr(12);
      out.push_back(r.http_method + " " + p);
    }
    return out;
  }
  // The bodies sent to a method id.
  std::vector<json> Sent(std::string_view method) const {
    std::vector<json> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r.body.empty() ? json() : json::parse(r.body));
    return out;
  }

  torvane_testing::FakeClock clock;
  std::vector<ResourceRoute::StatusStep> statuses;
  std::unique_ptr<FakeCloud> cloud;
  core::LoadEnv env;
};

}  // namespace provider::instances::cloudtest

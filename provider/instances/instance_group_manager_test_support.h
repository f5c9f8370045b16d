// Tests only: the instances group's types against a loopback fake cloud
// that stores zonal and regional instance group managers (compute
// operations, server-set links and fingerprints; a stale fingerprint on a
// patch answers 412) on a fake clock. Resizes set the stored `targetSize`,
// setNamedPorts the manager's `namedPorts`, each with a finished operation; `stable_after`
// (set before SetUp) makes a created manager report status.isStable false
// until then. Project "p", zone "z", region "r".
#pragma once

#include <gtest/gtest.h>

#include <chrono>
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
#include "testing/log_capture.h"

namespace provider::instances {
platform::Status RegisterResources(core::Registry& registry);
}

namespace provider::instances::igmtest {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;
using torvane_testing::fakecloud::ResourceRoute;

inline constexpr const char* kZonal = "compute/v1/projects/p/zones/z/instanceGroupManagers/";
inline constexpr const char* kRegional = "compute/v1/projects/p/regions/r/instanceGroupManagers/";

class ManagerCloudTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud(
        {.services = {&core::api::ComputeV1::Service(), &core::api::ComputeBeta::Service()},
         .operation_polls = 1,
         .routes = {Route("compute/v1/projects/{project}/zones/{zone}/instanceGroupManagers"),
                    Route("compute/v1/projects/{project}/regions/{region}/instanceGroupManagers")},
         .clock = &clock},
        &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    env = {.baseTransport = c->transport, .clock = &clock};
    for (const char* m : {"instanceGroupManagers.resize", "regionInstanceGroupManagers.resize"})
      cloud->Handle(m, [this](const Recorded& r, FakeCloud& fake) {
        std::string path = r.path.substr(1, r.path.size() - 1 - std::string("/resize").size());
        if (auto stored = fake.Resource(path)) {
          auto size = r.query.find("size");
          (*stored)["targetSize"] = std::stoll(size == r.query.end() ? "0" : size->second);
          fake.Put(path, *stored);
        }
        return DoneOperation(fake);
      });
    // The group's ports are the manager's: the manager of the group's name shows them.
    for (const char* m : {"instanceGroups.setNamedPorts", "regionInstanceGroups.setNamedPorts"})
      cloud->Handle(m, [this](const Recorded& r, FakeCloud& fake) {
        std::string path = r.path.substr(1, r.path.size() - 1 - std::string("/setNamedPorts").size());
        path.replace(path.rfind("/instanceGroups/"), std::string("/instanceGroups/").size(),
                     "/instanceGroupManagers/");
        if (auto stored = fake.Resource(path)) {
          (*stored)["namedPorts"] = json::parse(r.body).value("namedPorts", json::array());
          fake.Put(path, *stored);
        }
        return DoneOperation(fake);
      });
  }

  // `settings` replace the provider settings of the same name.
  platform::vz::Harness HarnessFor(const std::string& type, const json& settings = json::object()) {
    static const core::Registry* registry = [] {
      auto* r = new core::Registry();
      EXPECT_TRUE(RegisterResources(*r));
      return r;
    }();
    platform::vz::Harness h(*core::Provider(*registry, env), type);
    json all = {{"access_token", "t"},
                {"project", "p"},
                {"zone", "z"},
                {"region", "r"},
                {"compute_custom_endpoint", cloud->URL() + "compute/v1/"},
                {"compute_beta_custom_endpoint", cloud->URL() + "compute/v1/"}};
    all.update(settings);
    platform::Status s = h.Configure(all);
    EXPECT_TRUE(s) << s.error().Message();
    return h;
  }

  // The methods of the requests that change something, in order.
  std::vector<std::string> Writes() const {
    std::vector<std::string> out;
    for (const Recorded& r : cloud->Requests())
      if (r.http_method != "GET") out.push_back(r.method);
    return out;
  }
  // The bodies sent to a method, in order.
  std::vector<json> Sent(std::string_view method) const {
    std::vector<json> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r.body.empty() ? json() : json::parse(r.body));
    return out;
  }
  int Count(std::string_view method) const {
    int n = 0;
    for (const Recorded& r : cloud->Requests()) n += r.method == method;
    return n;
  }
  std::string Attr(const platform::vz::Harness& h, const std::string& key) const {
    auto it = h.State()->attributes.find(key);
    return it == h.State()->attributes.end() ? "<none>" : it->second;
  }

  torvane_testing::FakeClock clock;
  std::optional<std::chrono::milliseconds> stable_after;
  std::unique_ptr<FakeCloud> cloud;
  core::LoadEnv env;

 private:
  ResourceRoute Route(const std::string& collection) const {
    ResourceRoute r{.collection = collection,
                    .object = collection + "/{name}",
                    .operations = ResourceRoute::Operations::kCompute,
                    .base = "compute/v1/",
                    .server_fields = {"selfLink", "id", "creationTimestamp", "fingerprint", "zone", "region"}};
    if (stable_after) {
      using namespace std::chrono_literals;
      r.statuses = {{.status = "", .at = 0ms, .value = false}, {.status = "", .at = *stable_after, .value = true}};
      r.status_member = "status.isStable";
    }
    return r;
  }
  // A finished zonal operation, stored where its poll goes.
  Answer DoneOperation(FakeCloud& fake) {
    const std::string name = "verb-" + std::to_string(++verbs_);
    json op = {{"kind", "compute#operation"},
               {"name", name},
               {"status", "DONE"},
               {"zone", fake.URL() + "compute/v1/projects/p/zones/z"}};
    fake.Put("compute/v1/projects/p/zones/z/operations/" + name, op);
    return Answer::JSON(op);
  }
  int verbs_ = 0;
};

}  // namespace provider::instances::igmtest

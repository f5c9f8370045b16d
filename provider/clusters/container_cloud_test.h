// Tests only: the cluster and node-pool types against the loopback fake of
// the container API (v1beta1) and of the compute API's instance group
// managers (v1 and beta), on a test clock.
//
// The fake stores what a create sends, answering with an operation that is
// done at its first poll; a created cluster or pool is RUNNING (a cluster
// created without pools gets the server's "default-pool"). Objects are put
// as the API returns them: PutCluster("c1", {...}) stores
// "v1beta1/projects/p/locations/zo-vuruder1-a/clusters/c1".
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "platform/vz/harness.h"
#include "provider/clusters/resource_container_cluster.h"
#include "provider/clusters/resource_container_node_pool.h"
#include "provider/core/api_clients.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config.h"
#include "provider/core/provider.h"
#include "testing/fake_clock.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::clusters::clustertest {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

inline constexpr char kCluster[] = "zentara_container_cluster";
inline constexpr char kNodePool[] = "zentara_container_node_pool";
inline constexpr char kLocation[] = "zo-vuruder1-a";

// The fake clock; frozen, its pauses pass no time (so only attempt counts
// end retries).
class TestClock final : public platform::Clock {
 public:
  platform::TimePoint Now() override { return clock.Now(); }
  std::chrono::steady_clock::time_point Steady() override { return clock.Steady(); }
  void Sleep(platform::Duration d) override {
    {
      std::lock_guard l(mu_);
      pauses_.push_back(d);
    }
    if (!frozen) clock.Sleep(d);
  }
  std::vector<platform::Duration> Pauses() {
    std::lock_guard l(mu_);
    return pauses_;
  }

  torvane_testing::FakeClock clock;
  std::atomic<bool> frozen{false};

 private:
  std::mutex mu_;
  std::vector<platform::Duration> pauses_;
};

inline std::string ClusterPath(const std::string& name, const std::string& location = kLocation) {
  return "v1beta1/projects/p/locations/" + location + "/clusters/" + name;
}
inline std::string PoolPath(const std::string& cluster, const std::string& pool) {
  return ClusterPath(cluster) + "/nodePools/" + pool;
}
inline std::string ManagerLink(const std::string& zone, const std::string& name) {
  return "https://www.zentaraapis.com/compute/v1/projects/p/zones/" + zone + "/instanceGroupManagers/" + name;
}

class ContainerCloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud(
        {.services = {&core::api::ContainerV1beta1::Service(), &core::api::ComputeV1::Service(),
                      &core::api::ComputeBeta::Service()},
         .operation_polls = 1},
        &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    core::LoadEnv env{.baseTransport = c->transport, .clock = &clock};
    auto p = core::providerWithoutTables(env);
    p->resources.emplace(kCluster, *resourceContainerCluster());
    p->resources.emplace(kNodePool, *resourceContainerNodePool());
    const std::string root = cloud->URL();
    const json settings = {{"access_token", "tok-cluster-1"},
                           {"project", "p"},
                           {"zone", kLocation},
                           {"container_beta_custom_endpoint", root + "v1beta1/"},
                           {"compute_custom_endpoint", root + "compute/v1/"},
                           {"compute_beta_custom_endpoint", root + "compute/beta/"}};
    cluster.emplace(*p, kCluster);
    ASSERT_TRUE(cluster->Configure(settings));
    pool.emplace(*p, kNodePool);
    ASSERT_TRUE(pool->Configure(settings));
    ServeCreates();
  }
  void TearDown() override { (void)platform::Unsetenv("VZ_LOG"); }

  // Creates store the object RUNNING, as the server leaves it.
  void ServeCreates() {
    cloud->Handle("projects.locations.clusters.create", [](const Recorded& r, FakeCloud& c) {
      json cl = json::parse(r.body)["cluster"];
      std::string path = r.path.substr(1, r.path.rfind('/') - 1) + "/clusters/" + cl["name"].get<std::string>();
      if (c.Resource(path)) return Answer::Error(409, "Already exists", "alreadyExists");
      cl["status"] = "RUNNING";
      if (!cl.contains("nodePools")) {
        cl["nodePools"] = json::array({{{"name", "default-pool"}, {"status", "RUNNING"}}});
        c.Put(path + "/nodePools/default-pool", cl["nodePools"][0]);
      }
      c.Put(path, cl);
      return Answer::JSON(c.NewOperation("", json::object()));
    });
    cloud->Handle("projects.locations.clusters.nodePools.create", [](const Recorded& r, FakeCloud& c) {
      json np = json::parse(r.body)["nodePool"];
      np["status"] = "RUNNING";
      c.Put(r.path.substr(1) + "/" + np["name"].get<std::string>(), np);
      return Answer::JSON(c.NewOperation("", json::object()));
    });
  }

  void PutCluster(const std::string& name, json record) {
    record["name"] = name;
    if (!record.contains("status")) record["status"] = "RUNNING";
    cloud->Put(ClusterPath(name), std::move(record));
  }
  void PutPool(const std::string& clusterName, const std::string& name, json record) {
    record["name"] = name;
    if (!record.contains("status")) record["status"] = "RUNNING";
    cloud->Put(PoolPath(clusterName, name), std::move(record));
  }
  // An instance group manager (both compute versions read it).
  void PutManager(const std::string& zone, const std::string& name, int targetSize) {
    cloud->Put("projects/p/zones/" + zone + "/instanceGroupManagers/" + name,
               {{"name", name},
                {"targetSize", targetSize},
                {"instanceGroup", "https://www.zentaraapis.com/compute/v1/projects/p/zones/" + zone +
                                      "/instanceGroups/" + name + "-grp"}});
  }

  // The requests with this method id.
  std::vector<Recorded> Calls(std::string_view method) const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
  json BodyOf(std::string_view method, size_t i = 0) const {
    std::vector<Recorded> calls = Calls(method);
    if (i >= calls.size()) return nullptr;
    return json::parse(calls[i].body);
  }
  // The method ids of the requests, operation polls left out.
  std::vector<std::string> Methods() const {
    std::vector<std::string> out;
    for (const Recorded& r : cloud->Requests())
      if (!r.method.ends_with("operations.get")) out.push_back(r.method);
    return out;
  }

  // The id of the harness's state ("" when there is none).
  static std::string IdOf(const platform::vz::Harness& h) { return h.State() ? h.State()->id : std::string(); }

  const core::Config& ConfigOf(platform::vz::Harness& h) {
    return *platform::vz::MetaAs<core::Config>(h.provider().meta());
  }

  TestClock clock;
  std::unique_ptr<FakeCloud> cloud;
  std::optional<platform::vz::Harness> cluster;
  std::optional<platform::vz::Harness> pool;
};

}  // namespace provider::clusters::clustertest

// Test support for the bucket type: a fixture that runs zentara_storage_bucket
// through the framework's harness against the loopback fake cloud (the
// storage fake of storage_cloud_test.h) on a fake clock, with the provider's
// project "p-one".
//
//   TEST_F(BucketTest, ...) {
//     auto h = Bucket();
//     ASSERT_TRUE(h.Apply({{"name", "b1"}}));
//     EXPECT_EQ(Body(Calls("buckets.insert").at(0))["location"], "US");
//   }
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/vz/harness.h"
#include "platform/vz/provider.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"
#include "provider/storage/resource_storage_bucket.h"
#include "provider/storage/storage_cloud_test.h"
#include "testing/fake_clock.h"

namespace provider::storage::storagetest {

class BucketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud({.services = StorageCloud::Services()}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    transport = std::move(c->transport);
    storage.emplace(*cloud);
  }

  // A configured harness of the bucket type; `settings` replace the
  // defaults (a null value removes one).
  platform::vz::Harness Bucket(const json& settings = json::object()) {
    core::LoadEnv env{.baseTransport = transport, .clock = &clock};
    auto p = core::providerWithoutTables(env);
    p->resources.emplace("zentara_storage_bucket", *resourceStorageBucket());
    platform::vz::Harness h(*p, "zentara_storage_bucket");
    json all = {{"access_token", "tok-storage"},
                {"project", "p-one"},
                {"storage_custom_endpoint", cloud->URL()},
                {"compute_custom_endpoint", cloud->URL() + "compute/v1/"}};
    for (auto it = settings.begin(); it != settings.end(); ++it) {
      if (it->is_null())
        all.erase(it.key());
      else
        all[it.key()] = *it;
    }
    platform::Status configured = h.Configure(all);
    EXPECT_TRUE(configured) << configured.error().What();
    return h;
  }

  std::vector<Recorded> Calls(std::string_view method) const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
  // The body of the only call of `method`.
  json SentBody(std::string_view method) const {
    std::vector<Recorded> calls = Calls(method);
    EXPECT_EQ(calls.size(), 1u) << method;
    return calls.empty() || calls[0].body.empty() ? json() : json::parse(calls[0].body);
  }
  // "METHOD /path?query" per request.
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    for (const Recorded& r : cloud->Requests()) {
      std::string line = r.http_method + " " + r.path;
      char sep = '?';
      for (const auto& [k, v] : r.query) {
        if (k == "alt" || k == "prettyPrint") continue;
        line += sep + k + "=" + v;
        sep = '&';
      }
      out.push_back(line);
    }
    return out;
  }

  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
  std::optional<StorageCloud> storage;
};

// The planned change as "key: old -> new" lines, for failure messages.
inline std::string DiffText(const platform::vz::InstanceDiff& diff) {
  std::string out;
  for (const auto& [k, a] : diff.attributes)
    out += k + ": \"" + a.old_value + "\" -> \"" + (a.new_computed ? "<computed>" : a.new_value) + "\"" +
           (a.requires_new ? " (new)" : "") + "\n";
  return out;
}

}  // namespace provider::storage::storagetest

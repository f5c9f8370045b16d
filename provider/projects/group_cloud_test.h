// Test support for the group's hand-written types: a fixture that runs one
// type through the framework's harness against the loopback fake cloud on a
// fake clock; the servers of what the types talk to are in
// group_fakes_cloud_test.h.
//
//   class FolderTest : public GroupTest {};
//   TEST_F(FolderTest, ...) {
//     FolderCloud folders(*cloud);
//     auto h = MakeHarness("zentara_folder", resourceZentaraFolder());
//     ASSERT_TRUE(h.Apply({{"parent", "organizations/1"}, {"display_name", "F"}}));
//   }
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/vz/harness.h"
#include "platform/vz/provider.h"
#include "provider/core/api_clients.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"
#include "provider/projects/group_fakes_cloud_test.h"
#include "testing/fake_clock.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::projects::projecttest {

using nlohmann::json;
using Strings = std::vector<std::string>;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

class GroupTest : public ::testing::Test {
 protected:
  virtual std::vector<const platform::rest::Service*> Services() const { return GroupServices(); }
  virtual int OperationPolls() const { return 1; }

  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud(
        {.services = Services(), .operation_polls = OperationPolls()}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    transport = std::move(c->transport);
  }

  // The settings that point every client of the group at the fake cloud,
  // with the provider's project "p-one".
  json Settings() const {
    const std::string root = cloud->URL();
    return {{"access_token", "tok-group-3"},
            {"project", "p-one"},
            {"resource_manager_custom_endpoint", root + "v1/"},
            {"resource_manager_v2beta1_custom_endpoint", root + "v2beta1/"},
            {"iam_custom_endpoint", root + "v1/"},
            {"compute_custom_endpoint", root + "compute/v1/"},
            {"service_networking_custom_endpoint", root + "v1/"},
            {"service_management_custom_endpoint", root + "v1/"},
            {"runtimeconfig_custom_endpoint", root + "v1beta1/"}};
  }

  // A configured harness of one type; `settings` replace the defaults above.
  platform::vz::Harness MakeHarness(const std::string& type, std::shared_ptr<platform::vz::Resource> record,
                                    const json& settings = json::object()) {
    core::LoadEnv env{.baseTransport = transport, .clock = &clock};
    auto p = core::providerWithoutTables(env);
    p->resources.emplace(type, *record);
    platform::vz::Harness h(*p, type);
    json all = Settings();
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
  // "METHOD /path" per request, with a run of operation polls as "wait".
  Strings Trace() const {
    Strings out;
    for (const Recorded& r : cloud->Requests()) {
      bool poll = r.method.ends_with("perations.get");
      if (poll) {
        if (out.empty() || out.back() != "wait") out.push_back("wait");
        continue;
      }
      out.push_back(r.http_method + " " + r.path);
    }
    return out;
  }
  static json Body(const Recorded& r) { return r.body.empty() ? json() : json::parse(r.body); }
  static std::string Query(const Recorded& r, const std::string& key) {
    auto it = r.query.find(key);
    return it == r.query.end() ? "<none>" : it->second;
  }

  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
};

// The planned change as "key: old -> new" lines, for failure messages.
inline std::string DiffText(const platform::vz::InstanceDiff& diff) {
  std::string out;
  for (const auto& [k, a] : diff.attributes)
    out += k + ": \"" + a.old_value + "\" -> \"" + (a.new_computed ? "<computed>" : a.new_value) + "\"" +
           (a.requires_new ? " (new)" : "") + "\n";
  return out;
}

}  // namespace provider::projects::projecttest

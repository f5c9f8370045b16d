// Tests only: what the group's lookup harnesses share: the group's built data
// sources on a provider configured against the loopback fake cloud, on a
// fake clock. Each harness names the method tables, routes and endpoints its
// lookups need.
//
//   struct MyLookups : LookupCloud {
//     ::testing::AssertionResult Start(nlohmann::json settings = {}) {
//       return StartLookups({.services = {&core::api::ComputeV1::Service()}}, std::move(settings),
//                           {{"compute_custom_endpoint", "compute/v1/"}});
//     }
//   };
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/vz/provider.h"
#include "provider/core/api_clients.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "testing/fake_clock.h"

namespace provider::datasources {
platform::Status RegisterResources(core::Registry& registry);

struct LookupCloud {
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::shared_ptr<platform::vz::Provider> provider;

  // Starts the fake with `options`, then configures a provider holding the
  // group's data sources with `settings` (the project defaults to "p"; a
  // null project leaves it unset), an access token, no batching, and each
  // endpoint setting pointed at its path below the fake's root.
  ::testing::AssertionResult StartLookups(torvane_testing::fakecloud::FakeCloud::Options options,
                                          nlohmann::json settings,
                                          const std::vector<std::pair<std::string, std::string>>& endpoints) {
    std::optional<core::TestCloud> c = core::StartTestCloud(std::move(options), &clock);
    if (!c) return ::testing::AssertionFailure() << "the fake cloud did not start";
    cloud = std::move(c->fake);
    core::Registry registry;
    if (auto st = RegisterResources(registry); !st) return ::testing::AssertionFailure() << st.error().Message();
    core::ResourceTable table = core::DataSourcesMap(registry);
    provider = core::providerWithoutTables(core::LoadEnv{.baseTransport = c->transport, .clock = &clock});
    for (const std::string& name : table.Names())
      if (table.Built(name)) provider->data_sources.insert_or_assign(name, **table.Get(name));
    if (!settings.is_object()) settings = nlohmann::json::object();
    if (!settings.contains("project")) settings["project"] = "p";
    if (settings["project"].is_null()) settings.erase("project");
    settings["access_token"] = "token-1";
    for (const auto& [setting, path] : endpoints) settings[setting] = cloud->URL() + path;
    settings["batching"] = nlohmann::json::array({{{"enable_batching", false}}});
    if (auto st = provider->Configure(platform::vz::ResourceConfig{settings}); !st)
      return ::testing::AssertionFailure() << st.error().Message();
    return ::testing::AssertionSuccess();
  }

  platform::Result<platform::vz::InstanceState> Read(const std::string& name, const nlohmann::json& configuration) {
    return provider->ReadDataSource(name, platform::vz::ResourceConfig{configuration});
  }
};

// A stored attribute of a read's state ("<unset>" when it has none).
inline std::string StateAt(const platform::vz::InstanceState& s, const std::string& key) {
  auto it = s.attributes.find(key);
  return it == s.attributes.end() ? "<unset>" : it->second;
}

}  // namespace provider::datasources

// Tests only: the built data sources of the provider against the loopback
// fake cloud (compute and IAM method tables), on a fake clock.
//
//   ComputeLookups f;
//   ASSERT_TRUE(f.Start());
//   f.cloud->Put("compute/v1/projects/p/global/networks/n", {{"name", "n"}});
//   auto state = f.Read("zentara_compute_network", {{"name", "n"}});
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/vz/provider.h"
#include "provider/core/api_clients.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/engine_test_support.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "testing/fake_clock.h"

namespace provider::datasources {
platform::Status RegisterResources(core::Registry& registry);

struct ComputeLookups {
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::shared_ptr<platform::vz::Provider> provider;

  // Settings beyond the endpoints and the access token ("project", "region",
  // "zone"); the project defaults to "p".
  ::testing::AssertionResult Start(nlohmann::json settings = nlohmann::json::object()) {
    std::optional<core::TestCloud> c = core::StartTestCloud(
        {.services = {&core::api::ComputeV1::Service(), &core::api::IamV1::Service()}}, &clock);
    if (!c) return ::testing::AssertionFailure() << "the fake cloud did not start";
    cloud = std::move(c->fake);
    core::Registry registry;
    if (auto st = RegisterResources(registry); !st) return ::testing::AssertionFailure() << st.error().Message();
    core::ResourceTable table = core::DataSourcesMap(registry);
    provider = core::providerWithoutTables(core::LoadEnv{.baseTransport = c->transport, .clock = &clock});
    for (const std::string& name : table.Names())
      if (table.Built(name)) provider->data_sources.insert_or_assign(name, **table.Get(name));
    if (!settings.contains("project")) settings["project"] = "p";
    settings["access_token"] = "token-1";
    settings["compute_custom_endpoint"] = cloud->URL() + "compute/v1/";
    settings["iam_custom_endpoint"] = cloud->URL() + "v1/";
    settings["batching"] = nlohmann::json::array({{{"enable_batching", false}}});
    if (auto st = provider->Configure(platform::vz::ResourceConfig{settings}); !st)
      return ::testing::AssertionFailure() << st.error().Message();
    return ::testing::AssertionSuccess();
  }

  platform::Result<platform::vz::InstanceState> Read(const std::string& name, const nlohmann::json& configuration) {
    return provider->ReadDataSource(name, platform::vz::ResourceConfig{configuration});
  }

  // "GET compute/v1/projects/p/..." for each request, in order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const auto& r : cloud->Requests()) out.push_back(r.http_method + " " + r.path.substr(1));
    return out;
  }
};

}  // namespace provider::datasources

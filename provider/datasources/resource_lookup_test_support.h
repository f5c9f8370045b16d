// Tests only: the provider's data sources against the loopback fake cloud,
// with the method tables and derived routes that the lookups over other
// groups' types need, on a fake clock.
//
//   ResourceLookups f;
//   ASSERT_TRUE(f.Start());
//   f.cloud->Put("compute/v1/projects/p/regions/r/routers/rt", {{"name", "rt"}});
//   auto state = f.Read("zentara_compute_router", {{"name", "rt"}, {"network", "n"}, {"region", "r"}});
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
#include "provider/lb_backends/resource_compute_backend_service.h"
#include "provider/lb_global/resource_compute_ssl_policy.h"
#include "provider/network/resource_compute_network_endpoint_group.h"
#include "provider/network/resource_compute_router.h"
#include "provider/observability/resource_monitoring_notification_channel.h"
#include "testing/fake_clock.h"

namespace provider::datasources {
platform::Status RegisterResources(core::Registry& registry);

struct ResourceLookups {
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::shared_ptr<platform::vz::Provider> provider;

  // Settings beyond the endpoints and the access token; the project
  // defaults to "p" (null: no project at all).
  ::testing::AssertionResult Start(nlohmann::json settings = nlohmann::json::object()) {
    std::vector<torvane_testing::fakecloud::ResourceRoute> routes;
    for (const core::ResourceDescriptor* d :
         {&lb_backends::kComputeBackendService, &lb_global::kComputeSslPolicy, &network::kComputeNetworkEndpointGroup,
          &network::kComputeRouter})
      for (auto& r : core::RoutesFor(*d, "compute/v1/")) routes.push_back(std::move(r));
    for (auto& r : core::RoutesFor(observability::kMonitoringNotificationChannel, "v3/")) routes.push_back(std::move(r));
    std::optional<core::TestCloud> c = core::StartTestCloud(
        {.services = {&core::api::ComputeV1::Service(), &core::api::ComputeBeta::Service(),
                      &core::api::ResourceManagerV1::Service(), &core::api::ResourceManagerV2beta1::Service(),
                      &core::api::CloudBillingV1::Service()},
         .routes = std::move(routes)},
        &clock);
    if (!c) return ::testing::AssertionFailure() << "the fake cloud did not start";
    cloud = std::move(c->fake);
    core::Registry registry;
    if (auto st = RegisterResources(registry); !st) return ::testing::AssertionFailure() << st.error().Message();
    core::ResourceTable table = core::DataSourcesMap(registry);
    provider = core::providerWithoutTables(core::LoadEnv{.baseTransport = c->transport, .clock = &clock});
    for (const std::string& name : table.Names())
      if (table.Built(name)) provider->data_sources.insert_or_assign(name, **table.Get(name));
    if (!settings.contains("project")) settings["project"] = "p";
    if (settings["project"].is_null()) settings.erase("project");
    const std::string root = cloud->URL();
    settings["access_token"] = "token-1";
    settings["compute_custom_endpoint"] = root + "compute/v1/";
    settings["compute_beta_custom_endpoint"] = root + "compute/beta/";
    settings["monitoring_custom_endpoint"] = root + "v3/";
    settings["resource_manager_custom_endpoint"] = root + "v1/";
    settings["resource_manager_v2beta1_custom_endpoint"] = root + "v2beta1/";
    settings["storage_custom_endpoint"] = root + "storage/v1/";
    settings["cloud_billing_custom_endpoint"] = root + "v1/";
    settings["vospar_custom_endpoint"] = root + "v1beta1/";
    settings["batching"] = nlohmann::json::array({{{"enable_batching", false}}});
    if (auto st = provider->Configure(platform::vz::ResourceConfig{settings}); !st)
      return ::testing::AssertionFailure() << st.error().Message();
    return ::testing::AssertionSuccess();
  }

  platform::Result<platform::vz::InstanceState> Read(const std::string& name, const nlohmann::json& configuration) {
    return provider->ReadDataSource(name, platform::vz::ResourceConfig{configuration});
  }

  // The schema a data source offers.
  const platform::vz::SchemaMap& Schema(const std::string& name) const { return provider->data_sources.at(name).schema; }

  // "GET compute/v1/projects/p/..." for each request, in order, as sent
  // (escapes kept).
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const auto& r : cloud->Requests())
      out.push_back(r.http_method + " " + r.target.substr(1, r.target.find('?') - 1));
    return out;
  }
};

inline std::string At(const platform::vz::InstanceState& s, const std::string& key) {
  auto it = s.attributes.find(key);
  return it == s.attributes.end() ? "<unset>" : it->second;
}

}  // namespace provider::datasources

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

#include "provider/core/engine_test_support.h"
#include "provider/datasources/lookup_cloud_test_support.h"
#include "provider/lb_backends/resource_compute_backend_service.h"
#include "provider/lb_global/resource_compute_ssl_policy.h"
#include "provider/network/resource_compute_network_endpoint_group.h"
#include "provider/network/resource_compute_router.h"
#include "provider/observability/resource_monitoring_notification_channel.h"

namespace provider::datasources {

struct ResourceLookups : LookupCloud {
  // Settings beyond the endpoints and the access token; the project
  // defaults to "p" (null: no project at all).
  ::testing::AssertionResult Start(nlohmann::json settings = nlohmann::json::object()) {
    std::vector<torvane_testing::fakecloud::ResourceRoute> routes;
    for (const core::ResourceDescriptor* d :
         {&lb_backends::kComputeBackendService, &lb_global::kComputeSslPolicy, &network::kComputeNetworkEndpointGroup,
          &network::kComputeRouter})
      for (auto& r : core::RoutesFor(*d, "compute/v1/")) routes.push_back(std::move(r));
    for (auto& r : core::RoutesFor(observability::kMonitoringNotificationChannel, "v3/")) routes.push_back(std::move(r));
    using namespace core::api;
    return StartLookups({.services = {&ComputeV1::Service(), &ComputeBeta::Service(), &ResourceManagerV1::Service(),
                                      &ResourceManagerV2beta1::Service(), &CloudBillingV1::Service()},
                         .routes = std::move(routes)},
                        std::move(settings),
                        {{"compute_custom_endpoint", "compute/v1/"},
                         {"compute_beta_custom_endpoint", "compute/beta/"},
                         {"monitoring_custom_endpoint", "v3/"},
                         {"resource_manager_custom_endpoint", "v1/"},
                         {"resource_manager_v2beta1_custom_endpoint", "v2beta1/"},
                         {"storage_custom_endpoint", "storage/v1/"},
                         {"cloud_billing_custom_endpoint", "v1/"},
                         {"vospar_custom_endpoint", "v1beta1/"}});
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

}  // namespace provider::datasources

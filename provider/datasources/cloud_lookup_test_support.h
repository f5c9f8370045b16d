// Tests only: the group's data sources on a provider configured against the
// loopback fake cloud, every service the identity, hierarchy, key and
// service-configuration lookups call pointed at it, on a fake clock.
//
//   CloudLookups f;
//   ASSERT_TRUE(f.Start());
//   f.Answer("GET", "/v1/roles/viewer", {{"name", "roles/viewer"}});
//   auto state = f.Read("zentara_iam_role", {{"name", "roles/viewer"}});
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

struct CloudLookups {
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::shared_ptr<platform::vz::Provider> provider;

  // Settings beyond the endpoints and the access token ("project",
  // "region", "user_project_override"); the project defaults to "p", and a
  // null project leaves it unset.
  ::testing::AssertionResult Start(nlohmann::json settings = nlohmann::json::object()) {
    using namespace core::api;
    std::optional<core::TestCloud> c = core::StartTestCloud(
        {.services = {&IamV1::Service(), &IamCredentialsV1::Service(), &StorageTransferV1::Service(),
                      &CloudBillingV1::Service(), &ResourceManagerV1::Service(), &ResourceManagerV2beta1::Service(),
                      &KmsV1::Service(), &SqlAdminV1beta4::Service()}},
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
    settings["access_token"] = "token-1";
    const std::string root = cloud->URL();
    for (const char* service : {"iam", "iam_credentials", "storage_transfer", "cloud_billing", "resource_manager",
                                "kms"})
      settings[std::string(service) + "_custom_endpoint"] = root + "v1/";
    settings["resource_manager_v2beta1_custom_endpoint"] = root + "v2beta1/";
    settings["stavrum_custom_endpoint"] = root + "stavrum/v2/";
    settings["storage_custom_endpoint"] = root + "storage/v1/";
    settings["sql_custom_endpoint"] = root + "sql/v1beta4/";
    settings["secret_manager_custom_endpoint"] = root + "v1beta1/";
    settings["vospar_custom_endpoint"] = root + "v1beta1/";
    settings["batching"] = nlohmann::json::array({{{"enable_batching", false}}});
    if (auto st = provider->Configure(platform::vz::ResourceConfig{settings}); !st)
      return ::testing::AssertionFailure() << st.error().Message();
    return ::testing::AssertionSuccess();
  }

  platform::Result<platform::vz::InstanceState> Read(const std::string& name, const nlohmann::json& configuration) {
    return provider->ReadDataSource(name, platform::vz::ResourceConfig{configuration});
  }

  // The next `times` requests of the method to the path (from the root,
  // "/v1/...") answer with the body.
  void Answer(const std::string& method, const std::string& path, const nlohmann::json& body, int times = 1) {
    cloud->Script({.http_method = method, .path = path}, torvane_testing::fakecloud::Answer::JSON(body), times);
  }
  void Fail(const std::string& method, const std::string& path, int status, const std::string& message) {
    cloud->Script({.http_method = method, .path = path},
                  torvane_testing::fakecloud::Answer::Error(status, message, "failed"));
  }

  // "GET /v1/..." for each request, in order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const auto& r : cloud->Requests()) out.push_back(r.http_method + " " + r.path);
    return out;
  }
  torvane_testing::fakecloud::Recorded Last() const { return cloud->Requests().back(); }
};

// The stored text at `key` ("<unset>" when absent).
inline std::string StoredAt(const platform::vz::InstanceState& s, const std::string& key) {
  auto it = s.attributes.find(key);
  return it == s.attributes.end() ? "<unset>" : it->second;
}

}  // namespace provider::datasources

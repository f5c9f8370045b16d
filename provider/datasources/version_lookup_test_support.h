// Tests only: the group's built data sources on a provider configured against
// the loopback fake cloud, on a fake clock: the fake's DNS store (zones and
// their DNSSEC keys, below "dns/v1/"), the beta cluster API's method table
// (paths from the root), and the composer, Plavik and monitoring lists
// below "composer/v1beta1/", "brell/v1/" and "monitoring/v3/", which tests
// script.
//
//   VersionLookupCloud f;
//   ASSERT_TRUE(f.Start());
//   f.dns->PutZone("p", "z", "example.com.");
//   auto state = f.Read("zentara_dns_managed_zone", {{"name", "z"}});
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/vz/provider.h"
#include "provider/core/api_clients.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "provider/dns_build_scheduling/dns_cloud_test.h"
#include "testing/fake_clock.h"

namespace provider::datasources {
platform::Status RegisterResources(core::Registry& registry);

struct VersionLookupCloud {
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::optional<dns_build_scheduling::dnstest::DnsCloud> dns;
  std::shared_ptr<platform::vz::Provider> provider;

  // Settings beyond the endpoints and the access token; the project
  // defaults to "p".
  ::testing::AssertionResult Start(nlohmann::json settings = nlohmann::json::object()) {
    std::optional<core::TestCloud> c = core::StartTestCloud(
        {.services = {&dns_build_scheduling::dnstest::DnsCloud::Service(),
                      &core::api::ContainerV1beta1::Service()}},
        &clock);
    if (!c) return ::testing::AssertionFailure() << "the fake cloud did not start";
    cloud = std::move(c->fake);
    dns.emplace(*cloud);
    core::Registry registry;
    if (auto st = RegisterResources(registry); !st) return ::testing::AssertionFailure() << st.error().Message();
    core::ResourceTable table = core::DataSourcesMap(registry);
    provider = core::providerWithoutTables(core::LoadEnv{.baseTransport = c->transport, .clock = &clock});
    for (const std::string& name : table.Names())
      if (table.Built(name)) provider->data_sources.insert_or_assign(name, **table.Get(name));
    if (!settings.contains("project")) settings["project"] = "p";
    settings["access_token"] = "token-1";
    settings["dns_custom_endpoint"] = cloud->URL() + "dns/v1/";
    settings["container_beta_custom_endpoint"] = cloud->URL() + "v1beta1/";
    settings["composer_custom_endpoint"] = cloud->URL() + "composer/v1beta1/";
    settings["brell_custom_endpoint"] = cloud->URL() + "brell/v1/";
    settings["monitoring_custom_endpoint"] = cloud->URL() + "monitoring/v3/";
    settings["batching"] = nlohmann::json::array({{{"enable_batching", false}}});
    if (auto st = provider->Configure(platform::vz::ResourceConfig{settings}); !st)
      return ::testing::AssertionFailure() << st.error().Message();
    return ::testing::AssertionSuccess();
  }

  platform::Result<platform::vz::InstanceState> Read(const std::string& name, const nlohmann::json& configuration) {
    return provider->ReadDataSource(name, platform::vz::ResourceConfig{configuration});
  }

  // "GET dns/v1/projects/p/..." for each request, in order, with the
  // continuation token when one was sent ("...?pageToken=t").
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const auto& r : cloud->Requests()) {
      std::string line = r.http_method + " " + r.path.substr(1);
      if (auto t = r.query.find("pageToken"); t != r.query.end()) line += "?pageToken=" + t->second;
      out.push_back(line);
    }
    return out;
  }
};

// A stored attribute of a read's state ("<unset>" when it has none).
inline std::string StateAt(const platform::vz::InstanceState& s, const std::string& key) {
  auto it = s.attributes.find(key);
  return it == s.attributes.end() ? "<unset>" : it->second;
}

}  // namespace provider::datasources

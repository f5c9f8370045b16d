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

#include "provider/datasources/lookup_cloud_test_support.h"
#include "provider/dns_build_scheduling/dns_cloud_test.h"

namespace provider::datasources {

struct VersionLookupCloud : LookupCloud {
  std::optional<dns_build_scheduling::dnstest::DnsCloud> dns;

  // Settings beyond the endpoints and the access token; the project
  // defaults to "p".
  ::testing::AssertionResult Start(nlohmann::json settings = nlohmann::json::object()) {
    auto started = StartLookups({.services = {&dns_build_scheduling::dnstest::DnsCloud::Service(),
                                              &core::api::ContainerV1beta1::Service()}},
                                std::move(settings),
                                {{"dns_custom_endpoint", "dns/v1/"},
                                 {"container_beta_custom_endpoint", "v1beta1/"},
                                 {"composer_custom_endpoint", "composer/v1beta1/"},
                                 {"brell_custom_endpoint", "brell/v1/"},
                                 {"monitoring_custom_endpoint", "monitoring/v3/"}});
    if (started) dns.emplace(*cloud);
    return started;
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

}  // namespace provider::datasources

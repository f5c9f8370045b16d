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

#include "provider/core/engine_test_support.h"
#include "provider/datasources/lookup_cloud_test_support.h"

namespace provider::datasources {

struct CloudLookups : LookupCloud {
  // Settings beyond the endpoints and the access token ("project",
  // "region", "user_project_override"); the project defaults to "p", and a
  // null project leaves it unset.
  ::testing::AssertionResult Start(nlohmann::json settings = nlohmann::json::object()) {
    using namespace core::api;
    std::vector<std::pair<std::string, std::string>> endpoints = {
        {"resource_manager_v2beta1_custom_endpoint", "v2beta1/"}, {"stavrum_custom_endpoint", "stavrum/v2/"},
        {"storage_custom_endpoint", "storage/v1/"},               {"sql_custom_endpoint", "sql/v1beta4/"},
        {"secret_manager_custom_endpoint", "v1beta1/"},           {"vospar_custom_endpoint", "v1beta1/"}};
    for (const char* service : {"iam", "iam_credentials", "storage_transfer", "cloud_billing", "resource_manager",
                                "kms"})
      endpoints.emplace_back(std::string(service) + "_custom_endpoint", "v1/");
    return StartLookups({.services = {&IamV1::Service(), &IamCredentialsV1::Service(), &StorageTransferV1::Service(),
                                      &CloudBillingV1::Service(), &ResourceManagerV1::Service(),
                                      &ResourceManagerV2beta1::Service(), &KmsV1::Service(),
                                      &SqlAdminV1beta4::Service()}},
                        std::move(settings), endpoints);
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

}  // namespace provider::datasources

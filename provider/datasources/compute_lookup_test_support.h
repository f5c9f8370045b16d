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

#include "provider/core/engine_test_support.h"
#include "provider/datasources/lookup_cloud_test_support.h"

namespace provider::datasources {

struct ComputeLookups : LookupCloud {
  // Settings beyond the endpoints and the access token ("project", "region",
  // "zone"); the project defaults to "p".
  ::testing::AssertionResult Start(nlohmann::json settings = nlohmann::json::object()) {
    return StartLookups({.services = {&core::api::ComputeV1::Service(), &core::api::IamV1::Service()}},
                        std::move(settings), {{"compute_custom_endpoint", "compute/v1/"}, {"iam_custom_endpoint", "v1/"}});
  }

  // "GET compute/v1/projects/p/..." for each request, in order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const auto& r : cloud->Requests()) out.push_back(r.http_method + " " + r.path.substr(1));
    return out;
  }
};

}  // namespace provider::datasources

// Tests only: what the load-balancer front-end tests of both groups share.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "provider/core/engine_test_support.h"
#include "testing/log_capture.h"

namespace provider::lb_global::lbtest {

// A JSON text, parsed at run time (configurations and answers stay short
// strings rather than initializer lists).
inline nlohmann::json J(std::string_view text) { return nlohmann::json::parse(text); }

// Debug lines are written only when VZ_LOG asks for them.
struct DebugLog {
  DebugLog() { (void)platform::Setenv("VZ_LOG", "TRACE"); }
  ~DebugLog() { (void)platform::Unsetenv("VZ_LOG"); }
  torvane_testing::LogCapture log{4};
};

// A fixture for one type against "compute/v1/" of the fake cloud, with the
// provider's project p1 and region r1 unless `settings` says otherwise.
inline ::testing::AssertionResult StartCompute(core::EngineFixture& f, const core::ResourceDescriptor& d,
                                               std::string_view settings = R"({"project": "p1", "region": "r1"})") {
  return f.Start(d, {{"ComputeBasePath", "compute/v1/"}}, J(settings));
}

// The request paths of the fake's log, without the verbs' operation polls.
inline std::vector<std::string> Paths(const core::EngineFixture& f) {
  std::vector<std::string> out;
  for (const auto& r : f.cloud->Requests())
    if (r.method != "operations.get") out.push_back(r.http_method + " " + r.path);
  return out;
}

}  // namespace provider::lb_global::lbtest

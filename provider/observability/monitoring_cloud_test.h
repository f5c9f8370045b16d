// Tests only: what the tests of the log-based metric and the monitoring
// types share. Each runs one descriptor through core::EngineFixture against
// the fake cloud (monitoring under ".../v3/", logging under ".../v2/",
// provider project "p") on a fake clock.
//
//   EngineFixture f;
//   ASSERT_TRUE(StartMonitoring(f, kMonitoringGroup));
//   ASSERT_TRUE(f.h->Apply(J(R"({"display_name": "web", "filter": "f"})")));
//   EXPECT_EQ(Trace(f), (Strings{"POST /v3/projects/p/groups", "GET /v3/projects/p/groups/1"}));
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "provider/core/engine_test_support.h"
#include "provider/observability/logging_cloud_test.h"
#include "testing/log_capture.h"

namespace provider::observability::monitoringtest {

using core::EngineFixture;
using nlohmann::json;
using Strings = std::vector<std::string>;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

inline json J(std::string_view text) { return json::parse(text); }

inline ::testing::AssertionResult StartMonitoring(EngineFixture& f, const core::ResourceDescriptor& d) {
  return f.Start(d, {{"MonitoringBasePath", "v3/"}});
}
inline ::testing::AssertionResult StartLogging(EngineFixture& f, const core::ResourceDescriptor& d) {
  return f.Start(d, {{"LoggingBasePath", "v2/"}});
}

// "METHOD /path" per request (the path as sent, still escaped), "?query"
// added when it has one (in the fake's decoded form, "k=v&..." in key
// order).
inline Strings Trace(const EngineFixture& f) {
  Strings out;
  for (const Recorded& r : f.cloud->Requests()) {
    std::string line = r.http_method + " " + r.target.substr(0, r.target.find('?'));
    std::string query;
    for (const auto& [k, v] : r.query)
      if (k != "alt") query += (query.empty() ? "?" : "&") + k + "=" + v;
    out.push_back(line + query);
  }
  return out;
}

inline json Body(const Recorded& r) { return r.body.empty() ? json(nullptr) : json::parse(r.body); }

// Debug lines and traffic dumps are written only when VZ_LOG asks for them.
struct DebugLog {
  DebugLog() { (void)platform::Setenv("VZ_LOG", "TRACE"); }
  ~DebugLog() { (void)platform::Unsetenv("VZ_LOG"); }
  torvane_testing::LogCapture log{4};
};

using loggingtest::DiffText;

}  // namespace provider::observability::monitoringtest

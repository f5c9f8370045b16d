// Tests only: what the network group's tests share.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "provider/core/engine_test_support.h"
#include "testing/log_capture.h"

namespace provider::network::nettest {

// The provider's region and zone in every test.
inline const nlohmann::json kSettings = {{"region", "r1"}, {"zone", "r1-a"}};

// Debug lines are written only when VZ_LOG asks for them.
struct DebugLog {
  DebugLog() { (void)platform::Setenv("VZ_LOG", "TRACE"); }
  ~DebugLog() { (void)platform::Unsetenv("VZ_LOG"); }
  torvane_testing::LogCapture log{4};
};

// A fixture started for one type against "compute/v1/" of the fake cloud.
inline ::testing::AssertionResult StartCompute(core::EngineFixture& f, const core::ResourceDescriptor& d,
                                               int polls = 1) {
  return f.Start(d, {{"ComputeBasePath", "compute/v1/"}}, kSettings, polls);
}

}  // namespace provider::network::nettest

// Tests only: a provider record that holds one data source and hands its read
// a Config whose client measures on a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/vz/provider.h"
#include "platform/vz/resource.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "testing/fake_clock.h"

namespace provider::datasources {

struct DataSourceHarness {
  torvane_testing::FakeClock clock;
  core::Config config;
  platform::vz::Provider provider;

  DataSourceHarness() {
    config.client = std::make_shared<core::HttpClient>(nullptr, platform::Duration(0), nullptr, clock);
    provider.configure = [this](platform::vz::ResourceData&,
                                const platform::vz::Provider&) -> platform::Result<platform::vz::Meta> {
      return platform::vz::Meta(&config);
    };
    EXPECT_TRUE(provider.Configure({}));
  }

  // Validates the configuration and runs the read, as a host does.
  platform::Result<platform::vz::InstanceState> Read(const std::shared_ptr<platform::vz::Resource>& source,
                                                     const nlohmann::json& configuration) {
    provider.data_sources.insert_or_assign("zentara_under_test", *source);
    return provider.ReadDataSource("zentara_under_test", platform::vz::ResourceConfig{configuration});
  }
};

}  // namespace provider::datasources

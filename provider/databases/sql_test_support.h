// Tests only: the database group's registered types against the sql admin
// fake (sql_admin_cloud_test.h) on a fake clock; project "p", region "r".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/vz/harness.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "provider/databases/sql_admin_cloud_test.h"
#include "platform/env.h"
#include "testing/fake_clock.h"
#include "testing/log_capture.h"

namespace provider::databases {
platform::Status RegisterResources(core::Registry& registry);
}

namespace provider::databases::sqltest {

// Collects every line, debug lines included, while alive.
struct SqlDebugLog {
  SqlDebugLog() { (void)platform::Setenv("VZ_LOG", "DEBUG"); }
  ~SqlDebugLog() { (void)platform::Unsetenv("VZ_LOG"); }
  std::string All() const { return capture.All(); }
  torvane_testing::LogCapture capture{10};
};

class SqlCloudTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud({.services = SqlAdminCloud::Services(), .clock = &clock},
                                                            &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    sql = std::make_unique<SqlAdminCloud>(*cloud);
    env = {.baseTransport = c->transport, .clock = &clock};
  }

  platform::vz::Harness HarnessFor(const std::string& type) {
    static const core::Registry* registry = [] {
      auto* r = new core::Registry();
      EXPECT_TRUE(RegisterResources(*r));
      return r;
    }();
    platform::vz::Harness h(*core::Provider(*registry, env), type);
    platform::Status s = h.Configure({{"access_token", "t"},
                                      {"project", "p"},
                                      {"region", "r"},
                                      {"sql_custom_endpoint", cloud->URL() + "sql/v1beta4/"}});
    EXPECT_TRUE(s) << s.error().Message();
    return h;
  }

  // "METHOD path" below "sql/v1beta4/projects/p/", one per request.
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    const std::string root = "/sql/v1beta4/projects/p/";
    for (const Recorded& r : cloud->Requests()) {
      std::string p = r.path.starts_with(root) ? r.path.substr(root.size()) : r.path;
      out.push_back(r.http_method + " " + p);
    }
    return out;
  }
  std::vector<Recorded> Of(std::string_view method) const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
  json Body(const Recorded& r) const { return r.body.empty() ? json() : json::parse(r.body); }

  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  std::unique_ptr<SqlAdminCloud> sql;
  core::LoadEnv env;
};

}  // namespace provider::databases::sqltest

// Test support for the logging types: a fixture that runs one type through
// the framework's harness against the loopback fake cloud (logging base path
// ".../v2/", the provider's project "p-one") on a fake clock. The fake keeps
// sinks, exclusions and buckets of every kind of parent in its generic
// store: creates name the object by the body's "name", PATCH honours
// "updateMask", a missing object answers 404.
//
//   class SinkTest : public LoggingTest {};
//   TEST_F(SinkTest, ...) {
//     auto h = MakeHarness("zentara_logging_folder_sink", resourceLoggingFolderSink());
//     ASSERT_TRUE(h.Apply({{"name", "s"}, {"folder", "123"}, {"destination", "d"}}));
//     EXPECT_EQ(Trace(), (Strings{"POST /v2/folders/123/sinks", "GET /v2/folders/123/sinks/s"}));
//   }
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/vz/harness.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"
#include "testing/fake_clock.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::observability::loggingtest {

using nlohmann::json;
using Strings = std::vector<std::string>;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;
using torvane_testing::fakecloud::ResourceRoute;

// The collections of sinks, exclusions and buckets of any parent.
inline std::vector<ResourceRoute> LoggingRoutes() {
  auto route = [](std::string collection, std::string object) {
    return ResourceRoute{.collection = std::move(collection), .object = std::move(object), .base = "v2/"};
  };
  return {route("v2/{type}/{parent}/sinks", "v2/{type}/{parent}/sinks/{name}"),
          route("v2/{type}/{parent}/exclusions", "v2/{type}/{parent}/exclusions/{name}"),
          route("v2/{type}/{parent}/locations/{location}/buckets",
                "v2/{type}/{parent}/locations/{location}/buckets/{bucket}")};
}

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud({.routes = LoggingRoutes()}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    transport = std::move(c->transport);
  }

  json Settings() const {
    return {{"access_token", "tok-logging-1"}, {"project", "p-one"}, {"logging_custom_endpoint", cloud->URL() + "v2/"}};
  }

  // A configured harness of one type; `settings` replace the defaults above
  // (null removes one).
  platform::vz::Harness MakeHarness(const std::string& type, std::shared_ptr<platform::vz::Resource> record,
                                    const json& settings = json::object()) {
    core::LoadEnv env{.baseTransport = transport, .clock = &clock};
    auto p = core::providerWithoutTables(env);
    p->resources.emplace(type, *record);
    platform::vz::Harness h(*p, type);
    json all = Settings();
    for (auto it = settings.begin(); it != settings.end(); ++it) {
      if (it->is_null())
        all.erase(it.key());
      else
        all[it.key()] = *it;
    }
    platform::Status configured = h.Configure(all);
    EXPECT_TRUE(configured) << configured.error().What();
    return h;
  }

  std::vector<Recorded> Calls(std::string_view method) const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
  // "METHOD /path" per request.
  Strings Trace() const {
    Strings out;
    for (const Recorded& r : cloud->Requests()) out.push_back(r.http_method + " " + r.path);
    return out;
  }
  static json Body(const Recorded& r) { return r.body.empty() ? json() : json::parse(r.body); }
  static std::string Query(const Recorded& r, const std::string& key) {
    auto it = r.query.find(key);
    return it == r.query.end() ? "<none>" : it->second;
  }

  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
};

// The planned change as "key: old -> new" lines, for failure messages.
inline std::string DiffText(const platform::vz::InstanceDiff& diff) {
  std::string out;
  for (const auto& [k, a] : diff.attributes)
    out += k + ": \"" + a.old_value + "\" -> \"" + (a.new_computed ? "<computed>" : a.new_value) + "\"" +
           (a.requires_new ? " (new)" : "") + "\n";
  return out;
}

}  // namespace provider::observability::loggingtest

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
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/vz/harness.h"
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
std::vector<ResourceRoute> LoggingRoutes();

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override;

  json Settings() const;
  // A configured harness of one type; `settings` replace the defaults above
  // (null removes one).
  platform::vz::Harness MakeHarness(const std::string& type, std::shared_ptr<platform::vz::Resource> record,
                                    const json& settings = json::object());

  std::vector<Recorded> Calls(std::string_view method) const;
  // "METHOD /path" per request.
  Strings Trace() const;
  static json Body(const Recorded& r);
  static std::string Query(const Recorded& r, const std::string& key);

  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
};

// The planned change as "key: old -> new" lines, for failure messages.
std::string DiffText(const platform::vz::InstanceDiff& diff);

}  // namespace provider::observability::loggingtest

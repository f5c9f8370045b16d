// Tests only: a generated type against the loopback fake cloud, with the
// fake's routes derived from the type's own URL templates, so that a test of
// a new type needs no hand-written routing.
//
//   EngineFixture f;
//   ASSERT_TRUE(f.Start(kComputeNetwork, {{"ComputeBasePath", "compute/v1/"}}));
//   ASSERT_TRUE(f.h->Apply({{"name", "net-1"}}));
//   EXPECT_EQ(f.Sent("networks.create")["name"], "net-1");
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "platform/vz/harness.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config.h"
#include "provider/core/endpoints.h"
#include "provider/core/generated_resource.h"
#include "provider/core/provider.h"
#include "testing/fake_clock.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/log_capture.h"

namespace provider::core {

namespace enginetest {

// The lower-camel-case form of a key ("ip_cidr_range" -> "ipCidrRange").
std::string Camel(std::string_view key);

// A URL template as a fake-cloud path template: the base-path placeholder
// becomes `base`, "{{x}}" becomes "{x}" ("{+x}" for the names in `multi`),
// "{{%x}}" becomes "{+x}" (the fake matches unescaped paths, and an escaped
// value may hold "/"), and the query goes to *query.
std::string PathTemplate(std::string_view tmpl, std::string_view base, const std::vector<std::string>& multi,
                         std::string* query = nullptr);

const Field* FieldOf(const ResourceDescriptor& d, std::string_view key);

std::string ApiName(const Field& f);

// The query parameter of a create URL that names the new object: the one
// filled from the object's own field, else one called "...Id" or "..._id"
// ("repository_id={{repository_id}}"); "" when none does ("force={{force}}").
std::string NamingParam(const std::string& query, const std::string& own);

}  // namespace enginetest

// The generic-store routes of a descriptor whose base-path placeholder
// stands for `base` below the fake's root ("compute/v1/"). A type kept in a
// parent's list gets its parent's route; one whose plan reads the object
// its create is made in, or the objects its sources name in its own
// service, gets the reads of those (the test puts them).
std::vector<torvane_testing::fakecloud::ResourceRoute> RoutesFor(const ResourceDescriptor& d, std::string_view base);

// The provider setting of a Config base-path member ("ComputeBasePath" ->
// "compute_custom_endpoint").
std::string EndpointSettingFor(std::string_view field);

// A provider holding one descriptor's record, configured against the fake
// cloud on a fake clock (operations done after `polls` polls).
struct EngineFixture {
  torvane_testing::FakeClock clock;
  std::unique_ptr<torvane_testing::fakecloud::FakeCloud> cloud;
  std::optional<platform::vz::Harness> h;
  Config* config = nullptr;
  // Changes the derived routes before Start adds them (a name of several
  // segments, operations that the descriptor's custom wait polls).
  std::function<void(torvane_testing::fakecloud::ResourceRoute&)> adjust_routes = nullptr;
  nlohmann::json configured;  // the provider settings Start configured

  // `bases`: Config base-path member -> its path below the fake's root.
  ::testing::AssertionResult Start(const ResourceDescriptor& d, const std::map<std::string, std::string>& bases,
                                   nlohmann::json settings = nlohmann::json::object(), int polls = 1);

  // Another harness of the same type on the same provider and fake, for
  // operations that run side by side with those of `h`.
  platform::vz::Harness Another();

  // The requests of a method ("networks.create"), in order.
  std::vector<torvane_testing::fakecloud::Recorded> Calls(std::string_view method) const;
  // The body of the last request of a method (null when there is none).
  nlohmann::json Sent(std::string_view method) const;
  // The methods of every request, in order.
  std::vector<std::string> Methods() const;
  // Holds an object that the type's objects lie below (a dataset, a tenant:
  // the fake refuses a create below one it does not hold), at `path` below
  // the fake's root; by default the object holds its relative name (the
  // path after its first segment, "v1/accessPolicies/1" -> "accessPolicies/1").
  void PutParent(const std::string& path, nlohmann::json object = nullptr);
};

// A query parameter of a recorded request ("<absent>" when it has none).
std::string Query(const torvane_testing::fakecloud::Recorded& r, const std::string& key);

// Turns the debug lines on (they are written only when VZ_LOG asks for them)
// and captures the log while it lives.
struct DebugLog {
  DebugLog() { (void)platform::Setenv("VZ_LOG", "TRACE"); }
  ~DebugLog() { (void)platform::Unsetenv("VZ_LOG"); }
  torvane_testing::LogCapture log{4};
};

}  // namespace provider::core

// The fixture of logging_cloud_test.h, compiled once for the test program.
#include "provider/observability/logging_cloud_test.h"

#include <optional>

#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"

namespace provider::observability::loggingtest {

// The type and parent segments are open, so one route serves "folders/123" and "projects/p-one"
// alike.
std::vector<ResourceRoute> LoggingRoutes() {
  auto route = [](std::string collection, std::string object) {
    return ResourceRoute{.collection = std::move(collection), .object = std::move(object), .base = "v2/"};
  };
  return {route("v2/{type}/{parent}/sinks", "v2/{type}/{parent}/sinks/{name}"),
          route("v2/{type}/{parent}/exclusions", "v2/{type}/{parent}/exclusions/{name}"),
          route("v2/{type}/{parent}/locations/{location}/buckets",
                "v2/{type}/{parent}/locations/{location}/buckets/{bucket}")};
}

void LoggingTest::SetUp() {
  // The fake is given the fixture's own clock, which MakeHarness also puts into LoadEnv, so cloud
  // and provider share one time. An empty result ends SetUp at the assertion, before c is
  // dereferenced.
  std::optional<core::TestCloud> c = core::StartTestCloud({.routes = LoggingRoutes()}, &clock);
  ASSERT_TRUE(c);
  cloud = std::move(c->fake);
  transport = std::move(c->transport);
}

json LoggingTest::Settings() const {
  // The endpoint is built from the running fake, so this needs SetUp first; its "v2/" matches the
  // base of the routes.
  return {{"access_token", "tok-logging-1"}, {"project", "p-one"}, {"logging_custom_endpoint", cloud->URL() + "v2/"}};
}

platform::vz::Harness LoggingTest::MakeHarness(const std::string& type, std::shared_ptr<platform::vz::Resource> record,
                                               const json& settings) {
  core::LoadEnv env{.baseTransport = transport, .clock = &clock};
  auto p = core::providerWithoutTables(env);
  p->resources.emplace(type, *record);
  platform::vz::Harness h(*p, type);
  json all = Settings();
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    // Null takes a default away, another value replaces or adds one: {{"project", nullptr}}
    // configures without a project, {{"project", "p-two"}} replaces "p-one".
    if (it->is_null())
      all.erase(it.key());
    else
      all[it.key()] = *it;
  }
  platform::Status configured = h.Configure(all);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void;
  // after a failed Configure the harness is still returned.
  EXPECT_TRUE(configured) << configured.error().What();
  return h;
}

std::vector<Recorded> LoggingTest::Calls(std::string_view method) const {
  std::vector<Recorded> out;
  for (const Recorded& r : cloud->Requests())
    if (r.method == method) out.push_back(r);
  return out;
}

Strings LoggingTest::Trace() const {
  Strings out;
  for (const Recorded& r : cloud->Requests()) out.push_back(r.http_method + " " + r.path);
  return out;
}

// json::parse throws on empty text, so a request without a body reads as null.
json LoggingTest::Body(const Recorded& r) { return r.body.empty() ? json() : json::parse(r.body); }

std::string LoggingTest::Query(const Recorded& r, const std::string& key) {
  auto it = r.query.find(key);
  // The marker tells a key that was not sent from one sent with an empty value.
  return it == r.query.end() ? "<none>" : it->second;
}

std::string DiffText(const platform::vz::InstanceDiff& diff) {
  std::string out;
  for (const auto& [k, a] : diff.attributes)
    out += k + ": \"" + a.old_value + "\" -> \"" + (a.new_computed ? "<computed>" : a.new_value) + "\"" +
           (a.requires_new ? " (new)" : "") + "\n";
  return out;
}

}  // namespace provider::observability::loggingtest

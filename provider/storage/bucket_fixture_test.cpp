// The bucket fixture's members (no tests of its own).
#include "provider/storage/bucket_test_support.h"

#include <cstdlib>

#include "platform/log.h"
#include "platform/vz/provider.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"
#include "provider/storage/resource_storage_bucket.h"
#include "testing/log_capture.h"

namespace provider::storage::storagetest {

// The serving thread's callback shares ownership of the hook through a copy of the pointer, so it
// reaches neither the fixture nor its `this`. A failed start ends SetUp at ASSERT_TRUE with cloud,
// transport and storage still empty.
void BucketTest::SetUp() {
  std::shared_ptr<Hook> hook = hook_;
  std::optional<core::TestCloud> c = core::StartTestCloud({.services = StorageCloud::Services(),
                                                           .on_request =
                                                               [hook](const Recorded& r) {
                                                                 // The lock is held while the hook runs, so a hook
                                                                 // must not call OnRequest itself: the mutex is not
                                                                 // recursive.
                                                                 std::lock_guard l(hook->mu);
                                                                 if (hook->f) hook->f(r);
                                                               }},
                                                          &clock);
  ASSERT_TRUE(c);
  cloud = std::move(c->fake);
  transport = std::move(c->transport);
  // The storage fake is built on *cloud, so this has to follow the move that fills `cloud`.
  storage.emplace(*cloud);
}

platform::vz::Harness BucketTest::Bucket(const json& settings) {
  return Of("zentara_storage_bucket", *resourceStorageBucket(), settings);
}

platform::vz::Harness BucketTest::Of(const std::string& type, const platform::vz::Resource& resource,
                                     const json& settings) {
  core::LoadEnv env{.baseTransport = transport, .clock = &clock};
  auto p = core::providerWithoutTables(env);
  p->resources.emplace(type, resource);
  platform::vz::Harness h(*p, type);
  json all = {{"access_token", "tok-storage"},
              {"project", "p-one"},
              {"storage_custom_endpoint", cloud->URL()},
              {"compute_custom_endpoint", cloud->URL() + "compute/v1/"}};
  // Settings are laid over the defaults key by key: {"project": null} configures a provider
  // without a project, while {"project": "p-two"} replaces "p-one".
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    if (it->is_null())
      all.erase(it.key());
    else
      all[it.key()] = *it;
  }
  platform::Status configured = h.Configure(all);
  // EXPECT, since ASSERT cannot be used in a function that returns a value. A failed configuration
  // fails the test, yet the harness is still returned.
  EXPECT_TRUE(configured) << configured.error().What();
  return h;
}

void BucketTest::MakeBucket(const std::string& name) {
  auto h = Bucket();
  auto made = h.Apply({{"name", name}});
  ASSERT_TRUE(made) << made.error().What();
  // Dropping the insert and the read after it lets Calls, SentBody and Trace count from the test's
  // own first request.
  cloud->ClearRequests();
}

void BucketTest::OnRequest(std::function<void(const Recorded&)> f) {
  std::lock_guard l(hook_->mu);
  hook_->f = std::move(f);
}

std::vector<std::string> BucketTest::LockEvents(const std::string& key, const std::function<void()>& run) {
  // The lock lines are debug lines, written only when VZ_LOG asks for them.
  const char* saved = std::getenv("VZ_LOG");
  // The value is copied because the setenv below may invalidate the pointer getenv returned.
  const std::string savedValue = saved ? saved : "";
  setenv("VZ_LOG", "DEBUG", 1);
  std::vector<std::string> lines;
  {
    torvane_testing::LogCapture log;
    // Requests are written to the same log as the lock lines, so the order of the captured lines
    // is the order of the events.
    OnRequest([](const Recorded& r) {
      platform::log::Write(platform::log::Severity::kInfo, "served " + r.http_method + " " + r.path, {});
    });
    run();
    // Taking the hook out waits for a callback still running, as both hold the same mutex; its
    // line is therefore in the log before the lines are read.
    OnRequest(nullptr);
    lines = log.Lines();
  }
  if (saved)
    setenv("VZ_LOG", savedValue.c_str(), 1);
  else
    unsetenv("VZ_LOG");
  std::vector<std::string> events;
  for (std::string l : lines) {
    while (!l.empty() && l.back() == '\n') l.pop_back();
    // Cutting at "served " drops whatever prefix the logger put before it.
    if (l.find("served ") != std::string::npos) events.push_back(l.substr(l.find("served ")));
    if (l.find("Locked \"" + key + "\"") != std::string::npos) events.push_back("locked");
    if (l.find("Unlocking \"" + key + "\"") != std::string::npos) events.push_back("unlocking");
  }
  return events;
}

// Compares the API method name, such as "buckets.insert", not the HTTP verb that Trace prints.
std::vector<Recorded> BucketTest::Calls(std::string_view method) const {
  std::vector<Recorded> out;
  for (const Recorded& r : cloud->Requests())
    if (r.method == method) out.push_back(r);
  return out;
}

json BucketTest::SentBody(std::string_view method) const {
  std::vector<Recorded> calls = Calls(method);
  EXPECT_EQ(calls.size(), 1u) << method;
  // With no call, or a call without a body, the result is a null JSON value, so a failed count
  // does not lead to a parse error.
  return calls.empty() || calls[0].body.empty() ? json() : J(calls[0].body);
}

std::vector<std::string> BucketTest::Trace() const {
  std::vector<std::string> out;
  for (const Recorded& r : cloud->Requests()) {
    std::string line = r.http_method + " " + r.path;
    // The separator changes only after a parameter is written, so a skipped "alt" in front still
    // leaves '?' for the first one kept.
    char sep = '?';
    for (const auto& [k, v] : r.query) {
      if (k == "alt" || k == "prettyPrint") continue;
      line += sep + k + "=" + v;
      sep = '&';
    }
    out.push_back(line);
  }
  return out;
}

json J(std::string_view text) { return json::parse(text); }

std::string DiffText(const platform::vz::InstanceDiff& diff) {
  std::string out;
  for (const auto& [k, a] : diff.attributes)
    out += k + ": \"" + a.old_value + "\" -> \"" + (a.new_computed ? "<computed>" : a.new_value) + "\"" +
           (a.requires_new ? " (new)" : "") + "\n";
  return out;
}

}  // namespace provider::storage::storagetest

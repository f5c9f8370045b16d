// Test support: the provider (with its registered types) against a loopback
// fake cloud whose compute projects hold common instance metadata guarded by
// a fingerprint. setCommonInstanceMetadata refuses a stale fingerprint with
// 412, stores the items under a fresh fingerprint and answers with a global
// operation that is done at its first poll.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/harness.h"
#include "provider/core/api_clients.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "testing/fake_clock.h"

namespace provider::disks {
// Declared here for HarnessFor; a test that uses this header must link the definition.
platform::Status RegisterResources(core::Registry& registry);
}

namespace provider::disks::metadatatest {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

inline constexpr const char* kStaleFingerprint = "Supplied fingerprint does not match current metadata fingerprint.";

// Plays the compute API's part in the read, modify, write and poll cycle of project metadata. The
// project resource in the fake is the one store: the write handler, SetMetadata and the readers
// below all go through it, so tests see the state the provider sees.
class MetadataCloudTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::optional<core::TestCloud> c =
        core::StartTestCloud({.services = {&core::api::ComputeV1::Service()}}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    env = {.baseTransport = c->transport, .clock = &clock};
    // Project "p" starts without items but with the fingerprint "outside-1", so even the first
    // write has to send one. Other projects answer 404 until SetMetadata creates them.
    SetMetadata("p", {});
    cloud->Handle("projects.setCommonInstanceMetadata", [this](const Recorded& r, FakeCloud& fc) {
      const std::string project = r.params.at("project");
      // The change from outside must come before the stored record is read below. It moves the
      // fingerprint on, say from "outside-1" to "outside-2", so the request at hand gets a 412 and
      // a repeat has to read again, now finding "racer". The flag is cleared first, so the repeat
      // can pass.
      if (race) {
        // Another writer gets in between this writer's read and write.
        race = false;
        std::map<std::string, std::string> current = Metadata(project);
        current["racer"] = "was here";
        SetMetadata(project, current);
      }
      std::optional<json> stored = fc.Resource("projects/" + project);
      if (!stored) return Answer::Error(404, "The resource 'projects/" + project + "' was not found", "notFound");
      const json body = json::parse(r.body);
      // A body without a fingerprint compares as "" and is refused too, since stored records carry
      // one.
      if (body.value("fingerprint", std::string()) != (*stored)["commonInstanceMetadata"].value("fingerprint", ""))
        return Answer::Error(412, kStaleFingerprint, "conditionNotMet");
      (*stored)["commonInstanceMetadata"] = {{"fingerprint", Sprintf("fp-%d", ++writes)},
                                             {"items", body.value("items", json::array())}};
      fc.Put("projects/" + project, *stored);
      const std::string op = Sprintf("operation-%d", writes);
      const std::string link = Sprintf("%scompute/v1/projects/%s/global/operations/%s", fc.URL(), project, op);
      // The stored operation is already DONE while the answer below says RUNNING, so a caller that
      // waits for completion has to poll, and its first poll ends the wait.
      fc.Put("projects/" + project + "/global/operations/" + op,
             {{"name", op}, {"id", std::to_string(900 + writes)}, {"status", "DONE"}, {"selfLink", link}});
      return Answer::JSON({{"name", op}, {"id", std::to_string(900 + writes)}, {"status", "RUNNING"}, {"selfLink", link}});
    });
    cloud->Handle("globalOperations.get", [](const Recorded& r, FakeCloud& fc) {
      // Dropping the leading slash turns the request path into the key under which the write
      // handler stored the operation.
      std::optional<json> op = fc.Resource(r.path.substr(1));
      return op ? Answer::JSON(*op) : Answer::Error(404, "Operation not found.", "notFound");
    });
  }

  // A harness for one registered type, configured against the fake.
  platform::vz::Harness HarnessFor(const std::string& type) {
    // This group's types only: the core knows no group.
    static const core::Registry* registry = [] {
      // Built on the first call and never deleted, so the harnesses of later tests share it.
      auto* r = new core::Registry();
      EXPECT_TRUE(RegisterResources(*r));
      return r;
    }();
    platform::vz::Harness h(*core::Provider(*registry, env), type);
    platform::Status s = h.Configure(
        {{"access_token", "t"}, {"project", "p"}, {"compute_custom_endpoint", cloud->URL() + "compute/v1/"}});
    EXPECT_TRUE(s) << s.error().Message();
    return h;
  }

  // The project's metadata, replaced from outside (a fingerprint of its own).
  void SetMetadata(const std::string& project, const std::map<std::string, std::string>& items) {
    json list = json::array();
    for (const auto& [k, v] : items) list.push_back({{"key", k}, {"value", v}});
    // The "outside-" prefix keeps these fingerprints apart from the handler's "fp-" ones, so a
    // change from outside cannot be mistaken for an accepted write.
    json md = {{"fingerprint", Sprintf("outside-%d", ++outside)}};
    if (!list.empty()) md["items"] = list;
    cloud->Put("projects/" + project, {{"name", project}, {"commonInstanceMetadata", md}});
  }
  std::map<std::string, std::string> Metadata(const std::string& project = "p") const {
    std::map<std::string, std::string> out;
    std::optional<json> p = cloud->Resource("projects/" + project);
    if (!p) return out;
    for (const json& item : (*p)["commonInstanceMetadata"].value("items", json::array()))
      out[item.at("key").get<std::string>()] = item.value("value", "");
    return out;
  }
  std::string Fingerprint(const std::string& project = "p") const {
    // The project must exist: unlike Metadata, this dereferences the lookup without a check.
    return (*cloud->Resource("projects/" + project))["commonInstanceMetadata"].value("fingerprint", "");
  }

  // "GET p", "POST p", "POLL" per request.
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    for (const Recorded& r : cloud->Requests()) {
      if (r.method == "projects.get") out.push_back("GET " + r.params.at("project"));
      else if (r.method == "projects.setCommonInstanceMetadata") out.push_back("POST " + r.params.at("project"));
      else if (r.method == "globalOperations.get") out.push_back("POLL");
      else out.push_back(r.http_method + " " + r.path);
    }
    return out;
  }
  // Bodies of refused writes are included, in request order, so a test can compare the fingerprint
  // sent before and after a retry.
  std::vector<json> Writes() const {
    std::vector<json> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == "projects.setCommonInstanceMetadata") out.push_back(json::parse(r.body));
    return out;
  }
  // The next write finds that another writer added the key "racer" since
  // its read.
  void RaceOnce() { race = true; }
  // Unlike RaceOnce, this leaves the stored items and fingerprint as they are and just scripts the
  // refusal. With times set to kMetadataRetries, a write run through MetadataRetryWrapper uses up
  // its runs.
  void StaleOnce(int times = 1) {
    cloud->Script({.method = "projects.setCommonInstanceMetadata"},
                  Answer::Error(412, kStaleFingerprint, "conditionNotMet"), times);
  }

  template <class... Args>
  static std::string Sprintf(std::string_view f, const Args&... args) {
    return platform::Sprintf(f, args...);
  }

  // Declared before the cloud and env, which are given its address, so it is destroyed after them.
  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  core::LoadEnv env;
  int writes = 0;
  bool race = false;
  int outside = 0;
};

}  // namespace provider::disks::metadatatest

// A cloud for the bootstrap controllers' tests: the loopback fake cloud with
// the service-usage, source-repository and resource-manager APIs (enable
// turns a service on through a long-running operation; IAM policies keep an
// etag that every write must send back), a stub vanter that hands out a
// token, and a run whose waits use a fake clock and whose progress line is
// captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "cli/drellocal/drellocal.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/kesh/services.h"
#include "cli/pkg/poll/poll.h"
#include "cli/pkg/reconcile/context.h"
#include "cli/pkg/vanter/accesstoken.h"
#include "testing/fake_clock.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/stubs/stub_program.h"

namespace cli::drellocal::testenv {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

inline constexpr const char* kOverrideKeys[] = {"serviceusage", "sourcerepo", "cloudresourcemanager"};
// The methods that change something in the cloud.
inline constexpr const char* kWrites[] = {"services.enable", "projects.repos.create", "projects.setIamPolicy"};

class CloudEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* p = std::getenv("PATH");
    path_ = p ? p : "";
    auto c = FakeCloud::Start({.services = {&kesh::kServiceUsage, &kesh::kSourceRepo, &kesh::kCloudResourceManager},
                               .operation_polls = 2});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    setenv("SSL_CERT_FILE", cloud->CAFile().c_str(), 1);
    for (const char* key : kOverrideKeys) setenv(kesh::EndpointOverrideVariable(key).c_str(), cloud->URL().c_str(), 1);
    auto v = torvane_testing::stubs::StubProgram::Create(
        "vanter", {{.argv = {"auth", "print-access-token"}, .stdout_text = "ya29.tok\n"}});
    ASSERT_TRUE(v);
    vanter = std::move(*v);
    setenv("PATH", vanter->Dir().c_str(), 1);
    InstallHandlers();
    NewRun();
  }
  void TearDown() override {
    for (const char* key : kOverrideKeys) unsetenv(kesh::EndpointOverrideVariable(key).c_str());
    setenv("PATH", path_.c_str(), 1);
    reconcile::StrictChangeDetection = false;
  }

  // A fresh run state, as apply makes it.
  void NewRun() {
    sc = std::make_unique<reconcile::SyncContext>();
    sc->Clients = std::make_shared<kesh::Clients>();
    sc->Clients->TokenSource = std::make_shared<vanter::TokenSource>();
    sc->AlphaCompatible = true;
    sc->Context = platform::Context::Background().WithValue(poll::Environment{
        &clock, [this](std::string_view text) {
          std::lock_guard l(mu_);
          progress_ += text;
        }});
  }

  // The controller context of a document, added to the run first.
  reconcile::Context Ctx(const generic::ObjectPtr& obj) {
    EXPECT_TRUE(sc->AddObjects({obj}));
    return reconcile::Context(*sc, **sc->GetTracker(*obj));
  }

  // The text written to the progress line so far.
  std::string Progress() {
    std::lock_guard l(mu_);
    return progress_;
  }

  // Requests that change something.
  std::vector<Recorded> Writes() const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      for (const char* w : kWrites)
        if (r.method == w) out.push_back(r);
    return out;
  }

  void PutService(const std::string& project, const std::string& service, const std::string& state) {
    std::string name = "projects/" + project + "/services/" + service;
    cloud->Put("v1/" + name, {{"name", name}, {"parent", "projects/" + project}, {"state", state},
                              {"config", {{"name", service}, {"title", "A service"}}}});
  }
  void PutPolicy(const std::string& project, json policy) { cloud->Put(PolicyKey(project), std::move(policy)); }
  json StoredPolicy(const std::string& project) const { return cloud->Resource(PolicyKey(project)).value_or(json()); }

  std::unique_ptr<FakeCloud> cloud;
  std::unique_ptr<torvane_testing::stubs::StubProgram> vanter;
  torvane_testing::FakeClock clock;
  std::unique_ptr<reconcile::SyncContext> sc;

 private:
  static std::string PolicyKey(const std::string& project) { return "policies/" + project; }

  void InstallHandlers() {
    // Enabling answers with an operation that is done after the configured
    // polls; the service is on from then.
    cloud->Handle("services.enable", [](const Recorded& r, FakeCloud& c) {
      std::string path = r.path.substr(1, r.path.rfind(':') - 1);
      json svc = c.Resource(path).value_or(json::object());
      svc["state"] = "ENABLED";
      c.Put(path, svc);
      std::string name = r.params.at("name");
      return Answer::JSON(c.NewOperation("operations", {{"name", name}, {"state", "ENABLED"}}));
    });
    cloud->Handle("projects.getIamPolicy", [](const Recorded& r, FakeCloud& c) {
      auto p = c.Resource(PolicyKey(r.params.at("resource")));
      if (!p) return Answer::Error(403, "The caller does not have permission", "forbidden");
      return Answer::JSON(*p);
    });
    cloud->Handle("projects.setIamPolicy", [](const Recorded& r, FakeCloud& c) {
      std::string key = PolicyKey(r.params.at("resource"));
      json stored = c.Resource(key).value_or(json::object());
      json policy = json::parse(r.body).value("policy", json::object());
      if (policy.value("etag", "") != stored.value("etag", ""))
        return Answer::Error(409, "There were concurrent policy changes.", "aborted");
      policy["etag"] = stored.value("etag", "") + "+";
      c.Put(key, policy);
      return Answer::JSON(policy);
    });
  }

  std::string path_;
  std::mutex mu_;
  std::string progress_;
};

}  // namespace cli::drellocal::testenv

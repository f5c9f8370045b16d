// Tests only: the access-policy types against the loopback fake cloud, whose
// policy methods keep one policy per object with an etag that every write
// changes (a write carrying another etag is refused with 409).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/vz/harness.h"
#include "provider/access/iam_targets.h"
#include "provider/core/api_clients.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "testing/fake_clock.h"

namespace provider::access {

class AccessTest : public ::testing::Test {
 protected:
  using FakeCloud = torvane_testing::fakecloud::FakeCloud;
  using Recorded = torvane_testing::fakecloud::Recorded;
  using Answer = torvane_testing::fakecloud::Answer;

  // The fake cloud serving these typed clients' tables (one table of each
  // routing form, so that no two methods share a path).
  void StartCloud(std::vector<const platform::rest::Service*> services) {
    std::optional<core::TestCloud> c = core::StartTestCloud({.services = std::move(services)}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    transport = c->transport;
  }

  // A configured provider holding every access-policy type (and `extra`),
  // driving `type`.
  void Configure(const std::string& type, nlohmann::json settings = nlohmann::json::object(),
                 const platform::vz::ResourceMap& extra = {}) {
    core::LoadEnv env{.baseTransport = transport, .clock = &clock};
    auto p = core::providerWithoutTables(env);
    core::ResourceTable table = core::ResourceMap();
    for (const IamResourceType& t : IamResourceTypes()) {
      auto r = table.Get(t.name);
      ASSERT_TRUE(r) << r.error().What();
      p->resources.emplace(t.name, **r);
    }
    for (const auto& [name, r] : extra) p->resources.insert_or_assign(name, r);
    nlohmann::json s = {{"access_token", "t"},
                        {"resource_manager_custom_endpoint", cloud->URL() + "v1/"},
                        {"resource_manager_v2beta1_custom_endpoint", cloud->URL() + "v2beta1/"},
                        {"cloud_billing_custom_endpoint", cloud->URL() + "v1/"},
                        {"iam_custom_endpoint", cloud->URL() + "v1/"},
                        {"batching", nlohmann::json::array({{{"enable_batching", false}}})}};
    s.update(settings);
    harness.emplace(*p, type);
    auto st = harness->Configure(s);
    ASSERT_TRUE(st) << st.error().What();
    config = platform::vz::MetaAs<core::Config>(harness->provider().meta());
    ASSERT_NE(config, nullptr);
  }

  // The policy methods keep the policy of the "resource" path parameter.
  void ServePolicies(const std::string& getMethod, const std::string& setMethod) {
    cloud->Handle(getMethod, [](const Recorded& r, FakeCloud& fc) {
      return Answer::JSON(fc.Resource(Key(r)).value_or(nlohmann::json{{"etag", "e0"}}));
    });
    cloud->Handle(setMethod, [](const Recorded& r, FakeCloud& fc) {
      nlohmann::json body = nlohmann::json::parse(r.body);
      nlohmann::json policy = body.contains("policy") ? body["policy"] : body;
      nlohmann::json stored = fc.Resource(Key(r)).value_or(nlohmann::json{{"etag", "e0"}});
      std::string etag = stored.value("etag", "e0");
      if (policy.contains("etag") && policy["etag"] != etag)
        return Answer::Error(409, "There were concurrent policy changes.", "aborted");
      policy["etag"] = "e" + std::to_string(std::stoi(etag.substr(1)) + 1);
      fc.Put(Key(r), policy);
      return Answer::JSON(policy);
    });
  }
  static std::string Key(const Recorded& r) { return "iam/" + r.params.at("resource"); }

  void PutPolicy(const std::string& resource, nlohmann::json policy) { cloud->Put("iam/" + resource, std::move(policy)); }
  nlohmann::json StoredPolicy(const std::string& resource) const {
    return cloud->Resource("iam/" + resource).value_or(nlohmann::json());
  }

  std::vector<Recorded> Calls(std::string_view method) const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }

  // The sleeps of whole seconds: the cycle's own waits (the transport's
  // retry waits are shorter).
  std::vector<platform::Duration> CycleSleeps(size_t from = 0) {
    std::vector<platform::Duration> all = clock.Sleeps(), out;
    for (size_t i = from; i < all.size(); ++i)
      if (all[i] >= std::chrono::seconds(1)) out.push_back(all[i]);
    return out;
  }

  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
  std::optional<platform::vz::Harness> harness;
  core::Config* config = nullptr;
};

}  // namespace provider::access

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
#include "platform/vz/resource_data.h"
#include "provider/access/iam_targets.h"
#include "provider/access/resource_iam_member.h"
#include "provider/core/api_clients.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config.h"
#include "provider/core/provider.h"
#include "provider/core/provider_tables.h"
#include "testing/fake_clock.h"

namespace provider::access {

// A registry holding this group's types only (the core knows no group).
inline const core::Registry& AccessRegistry() {
  static const core::Registry* registry = [] {
    auto* r = new core::Registry();
    EXPECT_TRUE(RegisterResources(*r));
    return r;
  }();
  return *registry;
}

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
    core::ResourceTable table = core::ResourceMap(AccessRegistry());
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
                        // Typed clients (their version segments are dropped).
                        {"lorrix_custom_endpoint", cloud->URL() + "v2/"},
                        {"hadrin_custom_endpoint", cloud->URL() + "v1/"},
                        {"healthcare_custom_endpoint", cloud->URL() + "v1/"},
                        {"kms_custom_endpoint", cloud->URL() + "v1/"},
                        {"pubsub_custom_endpoint", cloud->URL() + "v1/"},
                        {"quonda_custom_endpoint", cloud->URL() + "v1/"},
                        // Services reached through the request layer.
                        {"artifact_registry_custom_endpoint", cloud->URL() + "artifactregistry/v1beta1/"},
                        {"binary_authorization_custom_endpoint", cloud->URL() + "binaryauthorization/v1/"},
                        {"cloud_functions_custom_endpoint", cloud->URL() + "cloudfunctions/v1/"},
                        {"tessary_custom_endpoint", cloud->URL() + "{{location}}-run/"},
                        {"compute_custom_endpoint", cloud->URL() + "compute/v1/"},
                        {"runtime_config_custom_endpoint", cloud->URL() + "runtimeconfig/v1beta1/"},
                        {"secret_manager_custom_endpoint", cloud->URL() + "secretmanager/v1beta1/"},
                        {"service_directory_custom_endpoint", cloud->URL() + "servicedirectory/v1beta1/"},
                        {"service_management_custom_endpoint", cloud->URL() + "servicemanagement/v1/"},
                        {"source_repo_custom_endpoint", cloud->URL() + "sourcerepo/v1/"},
                        {"storage_custom_endpoint", cloud->URL() + "storage/v1/"},
                        {"ozra_custom_endpoint", cloud->URL() + "ozra/v1/"},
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
    ServePolicyRead(getMethod);
    ServePolicyWrite(setMethod);
  }
  void ServePolicyRead(const std::string& method) {
    cloud->Handle(method, [](const Recorded& r, FakeCloud& fc) {
      return Answer::JSON(fc.Resource(Key(r)).value_or(nlohmann::json{{"etag", "e0"}}));
    });
  }
  // A write holds {"policy": ...} or the bare policy.
  void ServePolicyWrite(const std::string& method) {
    cloud->Handle(method, [](const Recorded& r, FakeCloud& fc) {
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

  // The policy methods of the services that the request layer reaches, in
  // each of their forms (the verb after ":" or "/", the bucket's "iam"
  // sub-resource), keeping policies as ServePolicies does.
  static const platform::rest::Service& RestPolicyService() {
    static constexpr platform::rest::Method kMethods[] = {
        {"rest.getIamPolicy", "GET", "{+resource}:getIamPolicy"},
        {"rest.postGetIamPolicy", "POST", "{+resource}:getIamPolicy"},
        {"rest.setIamPolicy", "POST", "{+resource}:setIamPolicy"},
        {"rest.slashGetIamPolicy", "GET", "{+resource}/getIamPolicy"},
        {"rest.slashSetIamPolicy", "POST", "{+resource}/setIamPolicy"},
        {"rest.getIam", "GET", "{+resource}/iam"},
        {"rest.putIam", "PUT", "{+resource}/iam"},
    };
    static const platform::rest::Service service{"rest", "v1", "", kMethods};
    return service;
  }
  void ServeRestPolicies() {
    for (const char* m : {"rest.getIamPolicy", "rest.postGetIamPolicy", "rest.slashGetIamPolicy", "rest.getIam"})
      ServePolicyRead(m);
    for (const char* m : {"rest.setIamPolicy", "rest.slashSetIamPolicy", "rest.putIam"}) ServePolicyWrite(m);
  }
  // The fake cloud keeping a target's policies: through a typed client's own
  // policy methods (its service), or the request layer's forms (null).
  void StartPolicyCloud(const platform::rest::Service* service) {
    StartCloud({service ? service : &RestPolicyService()});
    if (!service) {
      ServeRestPolicies();
      return;
    }
    for (const platform::rest::Method& m : service->methods) {
      std::string_view id = m.id;
      if (id.ends_with(".getIamPolicy")) ServePolicyRead(std::string(id));
      if (id.ends_with(".setIamPolicy")) ServePolicyWrite(std::string(id));
    }
  }

  // Resource data of the member type of a row, and the row's updater for it.
  struct Built {
    std::shared_ptr<platform::vz::Resource> type;
    std::unique_ptr<platform::vz::ResourceData> d;
    Result<std::shared_ptr<ResourceIamUpdater>> updater = platform::Fail("not built");
  };
  Built Build(const IamTarget& row, nlohmann::json fields) {
    Built b;
    b.type = ResourceIamMemberWithBatching(TargetSchema(row), TargetUpdaterFunc(row), TargetParserFunc(row), false);
    b.d = std::make_unique<platform::vz::ResourceData>(
        platform::vz::ResourceData::FromValue(&b.type->schema, std::move(fields), b.type.get()));
    b.updater = NewTargetIamUpdater(row, *b.d, *config);
    return b;
  }
  // Parses an import-id part into fresh resource data of the row's member type.
  struct Parsed {
    std::shared_ptr<platform::vz::Resource> type;
    std::unique_ptr<platform::vz::ResourceData> d;
    Status status;
  };
  Parsed Parse(const IamTarget& row, const std::string& id) {
    Parsed p;
    p.type = ResourceIamMemberWithBatching(TargetSchema(row), TargetUpdaterFunc(row), TargetParserFunc(row), false);
    p.d = std::make_unique<platform::vz::ResourceData>(
        platform::vz::ResourceData::FromValue(&p.type->schema, nlohmann::json::object(), p.type.get()));
    p.d->SetId(id);
    p.status = ParseTargetImportId(row, *p.d, *config);
    return p;
  }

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

/*
 * Runs the audit config resource through plan, apply, refresh, import and destroy against a fake
 * policy service. Each test starts from the policy stored by SetUp, then compares the resource's
 * state with the policy left in the fake, so that both the written entry and the untouched ones
 * are checked.
 */
#include "provider/access/resource_iam_audit_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/access/access_test_support.h"

namespace provider::access {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
namespace api = core::api;

// The seeded policy has a binding and an entry for another service. Both are there to reveal a
// write that replaces more than its own entry.
class AuditConfigTest : public AccessTest {
 protected:
  void SetUp() override {
    StartCloud({&api::ResourceManagerV1::Service()});
    ServePolicies("organizations.getIamPolicy", "organizations.setIamPolicy");
    PutPolicy("organizations/456",
              {{"etag", "e1"},
               {"bindings", {{{"role", "roles/viewer"}, {"members", {"user:a@x"}}}}},
               {"auditConfigs",
                {{{"service", "other.zentaraapis.com"}, {"auditLogConfigs", {{{"logType", "ADMIN_READ"}}}}}}}});
    Configure("zentara_organization_iam_audit_config");
  }
  // The DATA_WRITE block leaves out exempted_members on purpose, so the optional key is covered in
  // each test that applies this configuration.
  static json Cfg(const std::string& service, json members = json::array()) {
    return {{"org_id", "456"},
            {"service", service},
            {"audit_log_config",
             {{{"log_type", "DATA_READ"}, {"exempted_members", members}}, {{"log_type", "DATA_WRITE"}}}}};
  }
  // Keeps the stored order, so the expectations also pin that a written entry goes to the end. A
  // policy without auditConfigs gives an empty list.
  std::vector<std::string> Services() const {
    std::vector<std::string> out;
    for (const json& ac : StoredPolicy("organizations/456").value("auditConfigs", json::array()))
      out.push_back(ac["service"]);
    return out;
  }
};

TEST_F(AuditConfigTest, WritesOneServiceAndLeavesTheRest) {
  ASSERT_TRUE(harness->Apply(Cfg("storage.zentaraapis.com", {"user:Ann@x"})));
  EXPECT_EQ(harness->State()->id, "456/audit_config/storage.zentaraapis.com");
  EXPECT_EQ(Services(), (std::vector<std::string>{"other.zentaraapis.com", "storage.zentaraapis.com"}));
  json policy = StoredPolicy("organizations/456");
  EXPECT_EQ(policy["bindings"].size(), 1u);
  // Exempted members keep their case; the plan is empty afterwards.
  EXPECT_EQ(policy["auditConfigs"][1]["auditLogConfigs"][0]["exemptedMembers"], json({"user:Ann@x"}));
  EXPECT_TRUE(harness->Plan(Cfg("storage.zentaraapis.com", {"user:Ann@x"}))->Empty());
  // The schema has no case suppression for exempted members, so a change from Ann to ann is a real
  // difference.
  EXPECT_FALSE(harness->Plan(Cfg("storage.zentaraapis.com", {"user:ann@x"}))->Empty());
}

TEST_F(AuditConfigTest, AChangedServiceKeepsTheOldServicesSettings) {
  ASSERT_TRUE(harness->Apply(Cfg("storage.zentaraapis.com", {"user:a@x"})));
  auto plan = harness->Plan(Cfg("pubsub.zentaraapis.com"));
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->RequiresNew());
  ASSERT_TRUE(harness->Apply(Cfg("pubsub.zentaraapis.com")));
  EXPECT_EQ(harness->State()->id, "456/audit_config/pubsub.zentaraapis.com");
  // The update writes the new service only: the old one keeps its settings.
  EXPECT_EQ(Services(), (std::vector<std::string>{"other.zentaraapis.com", "storage.zentaraapis.com",
                                                  "pubsub.zentaraapis.com"}));
  EXPECT_EQ(StoredPolicy("organizations/456")["auditConfigs"][1]["auditLogConfigs"][0]["exemptedMembers"],
            json({"user:a@x"}));

  // State now names pubsub, so destroy removes that entry alone. The storage entry, left behind by
  // the update, is no longer tracked and stays.
  ASSERT_TRUE(harness->Destroy());
  EXPECT_EQ(Services(), (std::vector<std::string>{"other.zentaraapis.com", "storage.zentaraapis.com"}));
}

TEST_F(AuditConfigTest, AServiceRemovedOutOfBandLeavesState) {
  ASSERT_TRUE(harness->Apply(Cfg("storage.zentaraapis.com")));
  // Replaces the whole policy with one that has no audit configs. Refresh succeeds and drops the
  // resource, since Read treats the missing entry as gone.
  PutPolicy("organizations/456", {{"etag", "e5"}});
  ASSERT_TRUE(harness->Refresh());
  EXPECT_FALSE(harness->Exists());
}

TEST_F(AuditConfigTest, ImportIdsAreTheTargetAndTheService) {
  // Nothing is applied first: the import picks up the entry from SetUp. Import itself stores no
  // log settings, so the count of 1 comes from the Read after it, which found ADMIN_READ.
  ASSERT_TRUE(harness->Import("456 other.zentaraapis.com"));
  EXPECT_EQ(harness->State()->id, "456/audit_config/other.zentaraapis.com");
  EXPECT_EQ(harness->Attr("org_id"), "456");
  EXPECT_EQ(harness->Attr("audit_log_config.#"), "1");

  // Clears the first import, so that the last check can tell whether the failed one left anything
  // in state.
  harness->SetState(std::nullopt);
  Status st = harness->Import("456 other.zentaraapis.com extra");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(),
            "Wrong number of parts to AuditConfig id [456 other.zentaraapis.com extra]; expected 'resource_name "
            "service'.");
  EXPECT_FALSE(harness->Exists());
}

}  // namespace
}  // namespace provider::access

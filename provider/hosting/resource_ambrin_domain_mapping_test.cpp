/*
 * Tests the domain mapping resource in two ways: through the engine against a fake cloud, and by
 * calling sslSettingsDiffSuppress directly with a table of cases. The engine tests create,
 * refresh, plan, update, destroy and import one mapping, example.com in project p, and compare the
 * requests, masks and stored attributes. Several of them edit the object in the fake cloud and
 * then refresh, which is how a change made by the service reaches the state. The order of writes
 * within a test matters, since the polled operation numbers count up from 1.
 */
#include "provider/hosting/resource_ambrin_domain_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/hosting/hosting_test_support.h"
#include "testing/fake_resource_data.h"

namespace provider::hosting {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;

// The mapping's key in the fake cloud: the base path plus the resource's read URL for project p,
// without the leading slash that the traces show.
constexpr const char* kAmbrinDomainMappingObject = "ambrin/v1/apps/p/domainMappings/example.com";

// Builds a configuration for the one domain. A null ssl leaves the block out altogether, while an
// object becomes a list of one, the shape a block has. The extra members are merged last, so they
// win over the ones set here.
json AmbrinDomainMappingConfig(json ssl, json extra = json::object()) {
  json c = {{"domain_name", "example.com"}};
  if (!ssl.is_null()) c["ssl_settings"] = json::array({ssl});
  c.update(extra);
  return c;
}

// Follows a MANUAL block without a certificate from create to plan. The count goes from nothing to
// 1 and the members from empty to their values, all of which sslSettingsDiffSuppress hides, so the
// create body carries no sslSettings.
TEST(AmbrinDomainMapping, CreateTakesTheNameFromTheOperationAndAManualBlockWithoutCertificatePlansNothing) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kAmbrinDomainMapping, {{"AmbrinBasePath", "ambrin/v1/"}}));
  const json manual = AmbrinDomainMappingConfig({{"ssl_management_type", "MANUAL"}});
  auto applied = f.h->Apply(manual);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(hostingtest::Trace(*f.cloud),
              ElementsAre("POST /ambrin/v1/apps/p/domainMappings",
                          "POLL /ambrin/v1/apps/p/operations/operation-fake-1",
                          "GET /ambrin/v1/apps/p/domainMappings/example.com"));
  // Such a block is no SSL, which the service takes as no block.
  EXPECT_EQ(f.Sent("domainMappings.create"), (json{{"id", "example.com"}}));
  EXPECT_EQ(f.h->State()->id, "apps/p/domainMappings/example.com");
  EXPECT_EQ(f.h->Attr("name"), "apps/p/domainMappings/example.com");
  EXPECT_EQ(f.h->Attr("override_strategy"), "STRICT");

  // The service shows no settings for a domain without a certificate.
  json stored = *f.cloud->Resource(kAmbrinDomainMappingObject);
  // Erasing a member that is not there does nothing, so the object has no settings after this line
  // whatever the create stored.
  stored.erase("sslSettings");
  stored["resourceRecords"] = {{{"name", "www"}, {"rrdata", "ghs.example"}, {"type", "CNAME"}}};
  f.cloud->Put(kAmbrinDomainMappingObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  // A missing block reads as an empty list, not as null.
  EXPECT_EQ(f.h->Get("ssl_settings"), json::array()) << "no block";
  EXPECT_EQ(f.h->Attr("resource_records.0.rrdata"), "ghs.example");
  // The count would go from 0 to 1 with MANUAL and no certificate, which is the hidden case, so
  // the plan stays empty.
  auto plan = f.h->Plan(manual);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  // A certificate, or automatic management, is a block to add.
  for (const json& ssl : {json{{"ssl_management_type", "MANUAL"}, {"certificate_id", "c1"}},
                          json{{"ssl_management_type", "AUTOMATIC"}}}) {
    // Neither configuration passes the suppression's first test: one names a certificate, the
    // other is not MANUAL. The rise of the count from 0 to 1 therefore shows as a change.
    auto changed = f.h->Plan(AmbrinDomainMappingConfig(ssl));
    ASSERT_TRUE(changed) << changed.error().Message();
    EXPECT_FALSE(changed->Empty()) << ssl.dump();
  }
}

TEST(AmbrinDomainMapping, UpdateMasksNameTheSslSettingsOnly) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kAmbrinDomainMapping, {{"AmbrinBasePath", "ambrin/v1/"}}));
  const json automatic = AmbrinDomainMappingConfig({{"ssl_management_type", "AUTOMATIC"}});
  ASSERT_TRUE(f.h->Apply(automatic));
  // A certificate still being provisioned is sent back.
  json stored = *f.cloud->Resource(kAmbrinDomainMappingObject);
  stored["sslSettings"]["pendingManagedCertificateId"] = "pending-1";
  f.cloud->Put(kAmbrinDomainMappingObject, stored);
  // Brings the pending certificate into the state; the next write takes it from there, as the
  // configuration cannot set it.
  ASSERT_TRUE(f.h->Refresh());

  f.cloud->ClearRequests();
  // Changes the strategy alone. It is kept in the state only and the SSL block is as before, so
  // one PATCH goes out with no mask.
  auto strategy = f.h->Apply(AmbrinDomainMappingConfig({{"ssl_management_type", "AUTOMATIC"}},
                                                       {{"override_strategy", "OVERRIDE"}}));
  ASSERT_TRUE(strategy) << strategy.error().Message();
  auto patches = f.Calls("domainMappings.patch");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(core::Query(patches[0], "updateMask"), "");
  // The empty certificate_id is dropped when the settings are expanded; the two members with a
  // value remain.
  EXPECT_EQ(json::parse(patches[0].body),
            (json{{"sslSettings", {{"sslManagementType", "AUTOMATIC"}, {"pendingManagedCertificateId", "pending-1"}}}}));
  EXPECT_EQ(f.h->Attr("override_strategy"), "OVERRIDE");

  f.cloud->ClearRequests();
  // OVERRIDE is repeated here because leaving it out would bring back the default STRICT, a second
  // change beside the certificate.
  ASSERT_TRUE(f.h->Apply(AmbrinDomainMappingConfig({{"ssl_management_type", "MANUAL"}, {"certificate_id", "c9"}},
                                                   {{"override_strategy", "OVERRIDE"}})));
  patches = f.Calls("domainMappings.patch");
  ASSERT_EQ(patches.size(), 1u);
  // The mask is the fixed text of the ssl_settings field, so it names both members and leaves out
  // the pending certificate, even though that may be in the body.
  EXPECT_EQ(core::Query(patches[0], "updateMask"), "ssl_settings.certificate_id,ssl_settings.ssl_management_type");
  EXPECT_THAT(hostingtest::Trace(*f.cloud),
              ElementsAre("PATCH /ambrin/v1/apps/p/domainMappings/example.com?updateMask="
                          "ssl_settings.certificate_id,ssl_settings.ssl_management_type",
                          "POLL /ambrin/v1/apps/p/operations/operation-fake-3",
                          "GET /ambrin/v1/apps/p/domainMappings/example.com"));
  EXPECT_EQ(f.h->Attr("ssl_settings.0.certificate_id"), "c9");

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  // The create and the two patches used operations 1 to 3, so the delete polls number 4.
  EXPECT_THAT(hostingtest::Trace(*f.cloud),
              ElementsAre("DELETE /ambrin/v1/apps/p/domainMappings/example.com",
                          "POLL /ambrin/v1/apps/p/operations/operation-fake-4"));
  EXPECT_FALSE(f.cloud->Resource(kAmbrinDomainMappingObject));
}

TEST(AmbrinDomainMapping, ImportsEveryShapeWithoutTheStrategyWhichThePlanTakesAsConfigured) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kAmbrinDomainMapping, {{"AmbrinBasePath", "ambrin/v1/"}}));
  f.cloud->Put(kAmbrinDomainMappingObject, {{"name", "apps/p/domainMappings/example.com"}, {"id", "example.com"}});
  // The two shorter shapes leave out parts of the name; a missing project is filled in with p, and
  // all three give the same full id.
  for (const char* id : {"apps/p/domainMappings/example.com", "p/example.com", "example.com"}) {
    SCOPED_TRACE(id);
    auto imported = f.h->Import(id);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, "apps/p/domainMappings/example.com");
    EXPECT_EQ(f.h->Attr("domain_name"), "example.com");
  }
  // The strategy is never read: the imported mapping holds none, and the
  // plan takes the configured one, the empty text as well as the default.
  EXPECT_EQ(f.h->Attr("override_strategy"), "");
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("override_strategy"), "") << "a read leaves it unset too";
  // The empty text is what the state holds; another is taken, with the
  // warning.
  const std::pair<json, bool> configs[] = {
      {json::object(), true}, {{{"override_strategy", ""}}, false}, {{{"override_strategy", "OVERRIDE"}}, true}};
  for (const auto& [extra, warns] : configs) {
    auto plan = f.h->Plan(AmbrinDomainMappingConfig(nullptr, extra));
    ASSERT_TRUE(plan) << plan.error().Message();
    // The plan is empty in all three cases. With no strategy configured the default STRICT meets
    // an unset state, and that brings only a warning.
    EXPECT_TRUE(plan->Empty()) << extra.dump();
    if (warns) {
      EXPECT_THAT(plan->warnings, ElementsAre(::testing::HasSubstr("\"override_strategy\": value taken as configured")))
          << extra.dump();
    } else {
      EXPECT_TRUE(plan->warnings.empty()) << extra.dump();
    }
  }
  // Applied, the default is stored, and nothing is sent.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(AmbrinDomainMappingConfig(nullptr)));
  EXPECT_TRUE(f.Calls("domainMappings.patch").empty());
  EXPECT_EQ(f.h->Attr("override_strategy"), "STRICT");
  // The state now holds STRICT, equal to the default, so the warning does not come back.
  auto again = f.h->Plan(AmbrinDomainMappingConfig(nullptr));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
  EXPECT_TRUE(again->warnings.empty());
}

// Calls the suppression directly. Besides the count, it hides a member of the block when that
// member's old value is empty.
TEST(AmbrinDomainMapping, SuppressesOnlyTheCountOfAManualBlockWithoutCertificate) {
  struct Case {
    const char* key;
    const char* old_value;
    const char* new_value;
    // The members of the SSL block only, not a whole resource configuration.
    json config;
    bool hidden;
  };
  // An empty certificate_id counts as no certificate, just as a missing one does.
  const json manual = {{"ssl_management_type", "MANUAL"}, {"certificate_id", ""}};
  // The count is hidden only when it goes from 0 or empty to 1, so 1 to 1 is not. A member with an
  // old value, such as AUTOMATIC, is not hidden either, or a real switch to MANUAL would be lost.
  const Case cases[] = {
      {"ssl_settings.#", "0", "1", manual, true},
      {"ssl_settings.#", "", "1", manual, true},
      {"ssl_settings.#", "0", "1", {{"ssl_management_type", "MANUAL"}, {"certificate_id", "c"}}, false},
      {"ssl_settings.#", "0", "1", {{"ssl_management_type", "AUTOMATIC"}}, false},
      {"ssl_settings.#", "1", "1", manual, false},
      {"ssl_settings.0.ssl_management_type", "", "MANUAL", manual, true},
      {"ssl_settings.0.ssl_management_type", "AUTOMATIC", "MANUAL", manual, false},
      {"ssl_settings.0.certificate_id", "", "c", {{"ssl_management_type", "MANUAL"}, {"certificate_id", "c"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.config.dump());
    // A new object for each case, so no member of an earlier block is left in it.
    torvane_testing::FakeResourceData d;
    for (const auto& [k, v] : c.config.items()) {
      d.Declare("ssl_settings.0." + k, "");
      ASSERT_TRUE(d.Set("ssl_settings.0." + k, v));
    }
    EXPECT_EQ(sslSettingsDiffSuppress(c.key, c.old_value, c.new_value, &d), c.hidden);
  }
}

}  // namespace
}  // namespace provider::hosting

/*
 * Runs the project and tenant forms of the built-in provider configuration through the engine and
 * checks requests, state and log text. The tests share one config builder and one secret, which
 * lets the log search look for the exact text that was sent. The first test walks a single object
 * through create, switching on and off, and a change of secret, so its steps depend on their
 * order. The import tests put an object into the cloud themselves instead of applying a config.
 */
#include "provider/security/resource_identity_platform_default_supported_idp_config.h"

#include <gtest/gtest.h>

#include "provider/security/identity_platform_test_support.h"

namespace provider::security {
namespace {

using namespace idptest;

constexpr const char* kDefaultSupportedSecret = "dsidp-secret-7731";

// Members of extra override or join the three required ones, which is how the tenant tests add
// tenant and enabled.
json DefaultSupportedConfig(json extra = json::object()) {
  json c = {{"idp_id", "corp.example"}, {"client_id", "cid"}, {"client_secret", kDefaultSupportedSecret}};
  c.update(extra);
  return c;
}

TEST(DefaultSupportedIdpConfig, CreateSendsTheClientOnlyAndUpdatesMaskTheChanges) {
  // An unset flag and an explicit false must behave alike: the same create body, and an empty plan
  // afterwards.
  for (json enabled : {json(nullptr), json(false)}) {
    SCOPED_TRACE(enabled.dump());
    EngineFixture f;
    ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformDefaultSupportedIdpConfig));
    // Set up before the first Apply, so the text searched at the end covers the create and the
    // later updates.
    core::DebugLog debug;
    json config = DefaultSupportedConfig();
    if (!enabled.is_null()) config["enabled"] = enabled;
    ASSERT_TRUE(f.h->Apply(config));
    const Recorded post = Only(f, "POST");
    EXPECT_EQ(post.path, "/v2/projects/p/defaultSupportedIdpConfigs");
    EXPECT_EQ(core::Query(post, "idpId"), "corp.example");
    // The idp_id travels in the query alone, and enabled is absent in both rounds because a false
    // flag is not sent.
    EXPECT_EQ(Body(post), (json{{"clientId", "cid"}, {"clientSecret", kDefaultSupportedSecret}}));
    EXPECT_EQ(f.h->State()->id, "projects/p/defaultSupportedIdpConfigs/corp.example");
    EXPECT_TRUE(f.h->Plan(config)->Empty());

    // On and off again: the PATCH that turns it off names the member in the
    // mask and leaves it out of the body, so the server clears it.
    config["enabled"] = true;
    ASSERT_TRUE(f.h->Apply(config));
    config["enabled"] = false;
    // Cleared after switching on, so that the trace holds just the step that switches off.
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Apply(config));
    EXPECT_EQ(Trace(f), (Strings{"PATCH /v2/projects/p/defaultSupportedIdpConfigs/corp.example?updateMask=enabled",
                                 "GET /v2/projects/p/defaultSupportedIdpConfigs/corp.example"}));
    // The mask limits what changes, not what is sent: the client id and the secret are still in
    // the body although the mask names enabled alone.
    EXPECT_EQ(Body(Only(f, "PATCH")), (json{{"clientId", "cid"}, {"clientSecret", kDefaultSupportedSecret}}));
    EXPECT_EQ(f.h->Attr("enabled"), "false");

    // A second secret, distinct from the first, lets the log search tell whether the PATCH is
    // masked as well as the create.
    config["client_secret"] = "dsidp-secret-8842";
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Apply(config));
    EXPECT_EQ(Trace(f).front(), "PATCH /v2/projects/p/defaultSupportedIdpConfigs/corp.example?updateMask=clientSecret");

    // The secret is in the requests only: debug lines, the printed answer
    // and the traffic dumps show the member masked.
    const std::string log = debug.log.All();
    EXPECT_EQ(log.find(kDefaultSupportedSecret), std::string::npos) << log;
    EXPECT_EQ(log.find("dsidp-secret-8842"), std::string::npos) << log;
    // An empty log would pass the two searches above. These three show that the create was logged
    // and that the secret's member was printed in its masked form.
    EXPECT_NE(log.find("[DEBUG] Creating new DefaultSupportedIdpConfig"), std::string::npos) << log;
    EXPECT_NE(log.find("[DEBUG] Finished creating DefaultSupportedIdpConfig"), std::string::npos) << log;
    EXPECT_NE(log.find("\"clientSecret\":\"<redacted>\""), std::string::npos) << log;

    // Planned but not applied: the provider id is part of the URL, so changing it asks for a new
    // object.
    config["idp_id"] = "other.example";
    EXPECT_TRUE(f.h->Plan(config)->RequiresNew());
  }
}

TEST(DefaultSupportedIdpConfig, ImportsGiveTheFullId) {
  // The shorter two forms have parts missing, which must be filled in so that all three end in the
  // same id.
  for (const char* id : {"projects/p/defaultSupportedIdpConfigs/corp.example", "p/corp.example", "corp.example"}) {
    SCOPED_TRACE(id);
    EngineFixture f;
    ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformDefaultSupportedIdpConfig));
    // The secret is stored too, so the plan after the import can compare equal to a config that
    // sets it.
    f.cloud->Put("v2/projects/p/defaultSupportedIdpConfigs/corp.example",
                 {{"name", "projects/p/defaultSupportedIdpConfigs/corp.example"}, {"clientId", "cid"},
                  {"clientSecret", kDefaultSupportedSecret}, {"enabled", true}});
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, "projects/p/defaultSupportedIdpConfigs/corp.example");
    EXPECT_EQ(f.h->Attr("project"), "p");
    EXPECT_EQ(f.h->Attr("idp_id"), "corp.example");
    EXPECT_EQ(f.h->Attr("name"), "projects/p/defaultSupportedIdpConfigs/corp.example");
    // An imported object must match its config at once, without an apply in between.
    EXPECT_TRUE(f.h->Plan(DefaultSupportedConfig({{"enabled", true}}))->Empty());
  }
}

TEST(TenantDefaultSupportedIdpConfig, CreatesInTheTenantAndKeepsTheWholeName) {
  EngineFixture f;
  ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformTenantDefaultSupportedIdpConfig));
  const json config = DefaultSupportedConfig({{"tenant", "t-1"}, {"enabled", true}});
  ASSERT_TRUE(f.h->Apply(config));
  const Recorded post = Only(f, "POST");
  EXPECT_EQ(post.path, "/v2/projects/p/tenants/t-1/defaultSupportedIdpConfigs");
  EXPECT_EQ(core::Query(post, "idpId"), "corp.example");
  EXPECT_EQ(Body(post), (json{{"clientId", "cid"}, {"clientSecret", kDefaultSupportedSecret}, {"enabled", true}}));
  const std::string id = "projects/p/tenants/t-1/defaultSupportedIdpConfigs/corp.example";
  // The id and the server's name are the same text. Neither has the v2/ prefix, which belongs to
  // the cloud's paths and is added for the last check.
  EXPECT_EQ(f.h->State()->id, id);
  EXPECT_EQ(f.h->Attr("name"), id);
  EXPECT_TRUE(f.h->Plan(config)->Empty());
  // The other tenant is put in place first, because a replacement there is a create and this level
  // reads the parent for one.
  f.PutParent("v2/projects/p/tenants/t-2");
  EXPECT_TRUE(f.h->Plan(DefaultSupportedConfig({{"tenant", "t-2"}, {"enabled", true}}))->RequiresNew());
  ExpectGoneObjectLetGo(f, "v2/" + id);
}

TEST(TenantDefaultSupportedIdpConfig, ImportOfTwoSegmentsTakesTheProvidersProject) {
  EngineFixture f;
  ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformTenantDefaultSupportedIdpConfig));
  f.cloud->Put("v2/projects/p/tenants/t-1/defaultSupportedIdpConfigs/corp.example",
               {{"name", "projects/p/tenants/t-1/defaultSupportedIdpConfigs/corp.example"}, {"clientId", "cid"},
                {"clientSecret", kDefaultSupportedSecret}});
  // The first segment is the tenant; the project p is not in the text and comes from the
  // provider's setup.
  ASSERT_TRUE(f.h->Import("t-1/corp.example"));
  EXPECT_EQ(f.h->State()->id, "projects/p/tenants/t-1/defaultSupportedIdpConfigs/corp.example");
  EXPECT_EQ(f.h->Attr("tenant"), "t-1");
  EXPECT_EQ(f.h->Attr("idp_id"), "corp.example");
  EXPECT_EQ(f.h->Attr("project"), "p");

  // A fresh engine, so the refused import cannot lean on the state left by the first one. A lone
  // provider id is refused because it names no tenant.
  EngineFixture one;
  ASSERT_TRUE(StartIdentityPlatform(one, kIdentityPlatformTenantDefaultSupportedIdpConfig));
  EXPECT_FALSE(one.h->Import("corp.example"));
}

TEST(DefaultSupportedIdpConfig, AGoneObjectIsLetGo) {
  EngineFixture f;
  ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformDefaultSupportedIdpConfig));
  ASSERT_TRUE(f.h->Apply(DefaultSupportedConfig()));
  ExpectGoneObjectLetGo(f, "v2/projects/p/defaultSupportedIdpConfigs/corp.example");
}

}  // namespace
}  // namespace provider::security

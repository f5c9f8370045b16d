/*
 * Runs both descriptors through the engine against a fake cloud, and checks the requests sent, the
 * state kept and the plans that follow. One configuration builder feeds the tests, which vary it
 * by overriding single members. Applying a configuration and then planning it again must give an
 * empty plan, which shows that what was read back agrees with what was written.
 */
#include "provider/security/resource_identity_platform_oauth_idp_config.h"

#include <gtest/gtest.h>

#include "provider/security/identity_platform_test_support.h"

namespace provider::security {
namespace {

using namespace idptest;

constexpr const char* kOauthSecret = "oidc-secret-5521";

// Members of `extra` replace the defaults of the same key, so {"name", "oidc.other"} changes the
// name and leaves the issuer, client id and secret as they were.
json OauthConfig(json extra = json::object()) {
  json c = {{"name", "oidc.corp"}, {"issuer", "https://issuer.example"}, {"client_id", "cid"},
            {"client_secret", kOauthSecret}};
  c.update(extra);
  return c;
}

TEST(OauthIdpConfig, CreateNamesItTwiceAndUpdatesMaskTheChanges) {
  EngineFixture f;
  ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformOauthIdpConfig));
  // Declared before the first Apply so that the create's log output is captured along with that of
  // the updates.
  core::DebugLog debug;
  json config = OauthConfig({{"enabled", false}});
  ASSERT_TRUE(f.h->Apply(config));
  const Recorded post = Only(f, "POST");
  EXPECT_EQ(post.path, "/v2/projects/p/oauthIdpConfigs");
  EXPECT_EQ(core::Query(post, "oauthIdpConfigId"), "oidc.corp");
  // The configured `enabled` = false is absent from the body. The empty plan below still holds
  // because a missing flag is flattened to false.
  EXPECT_EQ(Body(post), (json{{"name", "oidc.corp"}, {"issuer", "https://issuer.example"}, {"clientId", "cid"},
                              {"clientSecret", kOauthSecret}}));
  EXPECT_EQ(f.h->State()->id, "projects/p/oauthIdpConfigs/oidc.corp");
  EXPECT_EQ(f.h->Attr("name"), "oidc.corp");
  EXPECT_TRUE(f.h->Plan(config)->Empty());

  // Two fields change at once, to show that the mask lists both under their API names, separated
  // by a comma.
  config["display_name"] = "Corp";
  config["issuer"] = "https://issuer2.example";
  // Drops the earlier requests, so that the front of the trace is the PATCH of the next Apply and
  // not the create's POST.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(Trace(f).front(), "PATCH /v2/projects/p/oauthIdpConfigs/oidc.corp?updateMask=displayName,issuer");

  // A removed secret: the mask names it, the body lacks it.
  config.erase("client_secret");
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(Trace(f).front(), "PATCH /v2/projects/p/oauthIdpConfigs/oidc.corp?updateMask=clientSecret");
  // The body carries the unchanged client id as well as the earlier edits: the mask, not the body,
  // says what changes.
  EXPECT_EQ(Body(Only(f, "PATCH")), (json{{"displayName", "Corp"}, {"issuer", "https://issuer2.example"},
                                          {"clientId", "cid"}}));
  EXPECT_EQ(f.h->Attr("client_secret"), "");

  // Read after the three applies, so it covers the create that sent the secret and the update that
  // removed it. The second expectation keeps the first from passing on an empty log: the member
  // must have been logged, with its value masked.
  const std::string log = debug.log.All();
  EXPECT_EQ(log.find(kOauthSecret), std::string::npos) << log;
  EXPECT_NE(log.find("\"clientSecret\":\"<redacted>\""), std::string::npos) << log;

  // The name is part of the object's path, so another name plans a replacement instead of a PATCH.
  EXPECT_TRUE(f.h->Plan(OauthConfig({{"name", "oidc.other"}}))->RequiresNew());
  ExpectGoneObjectLetGo(f, "v2/projects/p/oauthIdpConfigs/oidc.corp");
}

TEST(OauthIdpConfig, AFullNameInTheAnswerReadsAsTheConfiguredOne) {
  EngineFixture f;
  ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformOauthIdpConfig));
  const json config = OauthConfig({{"display_name", "Corp"}, {"enabled", true}});
  ASSERT_TRUE(f.h->Apply(config));
  // Starts from what the create stored and alters only the name, so a difference in the later plan
  // could come from nothing else.
  json stored = *f.cloud->Resource("v2/projects/p/oauthIdpConfigs/oidc.corp");
  stored["name"] = "projects/p/oauthIdpConfigs/oidc.corp";
  f.cloud->Put("v2/projects/p/oauthIdpConfigs/oidc.corp", stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("name"), "oidc.corp");
  // `name` forces a new resource, so had the full name reached the state, this unchanged
  // configuration would plan a replacement.
  EXPECT_TRUE(f.h->Plan(config)->Empty());

  // A name of another kind fails the read, naming the field; nothing stops.
  stored["name"] = json{{"id", 1}};
  f.cloud->Put("v2/projects/p/oauthIdpConfigs/oidc.corp", stored);
  // An object is neither null nor text, so the name's flatten function throws; the engine has to
  // hand that back as a failed status.
  const platform::Status read = f.h->Refresh();
  ASSERT_FALSE(read);
  EXPECT_TRUE(Message(read).starts_with("Error reading OauthIdpConfig: ")) << Message(read);
  EXPECT_NE(Message(read).find("name"), std::string::npos) << Message(read);
}

TEST(OauthIdpConfig, ImportsOfEachLevel) {
  struct Case {
    const core::ResourceDescriptor* desc;
    const char* import;
    std::string id;  // "" when the text matches no pattern
    const char* tenant = nullptr;
  };
  const Case cases[] = {
      {&kIdentityPlatformOauthIdpConfig, "projects/p/oauthIdpConfigs/oidc.corp", "projects/p/oauthIdpConfigs/oidc.corp"},
      {&kIdentityPlatformOauthIdpConfig, "p/oidc.corp", "projects/p/oauthIdpConfigs/oidc.corp"},
      {&kIdentityPlatformOauthIdpConfig, "oidc.corp", "projects/p/oauthIdpConfigs/oidc.corp"},
      {&kIdentityPlatformTenantOauthIdpConfig, "projects/p/tenants/t-1/oauthIdpConfigs/oidc.corp",
       "projects/p/tenants/t-1/oauthIdpConfigs/oidc.corp", "t-1"},
      {&kIdentityPlatformTenantOauthIdpConfig, "t-1/oidc.corp", "projects/p/tenants/t-1/oauthIdpConfigs/oidc.corp",
       "t-1"},
      {&kIdentityPlatformTenantOauthIdpConfig, "oidc.corp", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.desc->type) + " " + c.import);
    // A new fixture for each case keeps objects and state of one import from satisfying the next.
    EngineFixture f;
    ASSERT_TRUE(StartIdentityPlatform(f, *c.desc));
    // The object is put in place first because a matched import goes on to read it; its full name
    // also exercises the shortening to "oidc.corp".
    if (!c.id.empty())
      f.cloud->Put("v2/" + c.id, {{"name", c.id}, {"displayName", "Corp"}, {"issuer", "https://issuer.example"},
                                  {"clientId", "cid"}});
    const platform::Status st = f.h->Import(c.import);
    if (c.id.empty()) {
      EXPECT_FALSE(st);
      // A refused import leaves no state to inspect, and State() is dereferenced below.
      continue;
    }
    ASSERT_TRUE(st) << Message(st);
    EXPECT_EQ(f.h->State()->id, c.id);
    EXPECT_EQ(f.h->Attr("name"), "oidc.corp");
    // The short forms without a project must still end up with p, here taken from the provider's
    // settings.
    EXPECT_EQ(f.h->Attr("project"), "p");
    if (c.tenant) {
      EXPECT_EQ(f.h->Attr("tenant"), c.tenant);
    }
  }
}

TEST(TenantOauthIdpConfig, CreatesInTheTenantAndRequiresADisplayName) {
  EngineFixture f;
  ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformTenantOauthIdpConfig));
  // The same configuration without a display name is valid at the project level; here the plan
  // itself fails, before a request is made.
  EXPECT_FALSE(f.h->Plan(OauthConfig({{"tenant", "t-1"}})));
  const json config = OauthConfig({{"tenant", "t-1"}, {"display_name", "Corp"}});
  ASSERT_TRUE(f.h->Apply(config));
  const Recorded post = Only(f, "POST");
  EXPECT_EQ(post.path, "/v2/projects/p/tenants/t-1/oauthIdpConfigs");
  EXPECT_EQ(core::Query(post, "oauthIdpConfigId"), "oidc.corp");
  EXPECT_EQ(Body(post)["name"], "oidc.corp");
  // The tenant shows in the path checked above and must not be repeated in the body.
  EXPECT_FALSE(Body(post).contains("tenant"));
  EXPECT_EQ(f.h->State()->id, "projects/p/tenants/t-1/oauthIdpConfigs/oidc.corp");
  EXPECT_TRUE(f.h->Plan(config)->Empty());
  ExpectGoneObjectLetGo(f, "v2/projects/p/tenants/t-1/oauthIdpConfigs/oidc.corp");
}

}  // namespace
}  // namespace provider::security

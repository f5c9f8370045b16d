/*
 * Checks how SAML configurations are read back: which answers are tidied, which are refused, and
 * which import texts are understood. The first test applies a config, then edits the stored object
 * behind the engine's back and refreshes. The second seeds an object and imports it by several
 * texts. Both cover the project and the tenant level.
 */
#include "provider/security/resource_identity_platform_inbound_saml_config.h"

#include <tuple>

#include <gtest/gtest.h>

#include "provider/security/identity_platform_saml_test_support.h"

namespace provider::security {
namespace {

using namespace idptest;

TEST(InboundSamlConfig, ReadsDropEmptyCertificatesAndRefuseOtherKinds) {
  for (const SamlLevel& l : SamlLevels()) {
    SCOPED_TRACE(l.desc->type);
    EngineFixture f;
    ASSERT_TRUE(StartIdentityPlatform(f, *l.desc));
    ASSERT_TRUE(f.h->Apply(SamlConfig(l)));
    // Starts from what the apply left in the cloud, so the edits below touch nothing but the
    // members under test.
    json stored = *f.cloud->Resource(l.object);
    // The empty object comes first on purpose: once it is dropped, the count is 1 and CERT-A has
    // moved from index 1 to index 0.
    stored["idpConfig"]["idpCertificates"] = json::array({json::object(), {{"x509Certificate", "CERT-A"}}});
    f.cloud->Put(l.object, stored);
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Attr("idp_config.0.idp_certificates.#"), "1");
    EXPECT_EQ(f.h->Attr("idp_config.0.idp_certificates.0.x509_certificate"), "CERT-A");

    const std::string word = std::string(l.desc->thing);
    // Each row gives one member a value of the wrong kind: text for an object, a list for an
    // object, a number for the name.
    for (auto [member, value, field] : {std::tuple{"idpConfig", json("x"), "idp_config"},
                                        std::tuple{"spConfig", json::array({1}), "sp_config"},
                                        std::tuple{"name", json(3), "name"}}) {
      SCOPED_TRACE(member);
      // Copied afresh each round, so one member at a time is wrong and the error can be traced to
      // it.
      json bad = stored;
      bad[member] = value;
      f.cloud->Put(l.object, bad);
      const platform::Status st = f.h->Refresh();
      ASSERT_FALSE(st);
      EXPECT_TRUE(Message(st).starts_with("Error reading " + word + ": ")) << Message(st);
      // The message must use the config's field name, such as idp_config, rather than the server's
      // idpConfig.
      EXPECT_NE(Message(st).find(field), std::string::npos) << Message(st);
    }
  }
}

TEST(InboundSamlConfig, ImportsOfEachLevel) {
  struct Case {
    const core::ResourceDescriptor* desc;
    const char* import;
    std::string id;  // "" when the text matches no pattern
  };
  const Case cases[] = {
      {&kIdentityPlatformInboundSamlConfig, "projects/p/inboundSamlConfigs/saml.corp",
       "projects/p/inboundSamlConfigs/saml.corp"},
      {&kIdentityPlatformInboundSamlConfig, "p/saml.corp", "projects/p/inboundSamlConfigs/saml.corp"},
      {&kIdentityPlatformInboundSamlConfig, "saml.corp", "projects/p/inboundSamlConfigs/saml.corp"},
      {&kIdentityPlatformTenantInboundSamlConfig, "t-1/saml.corp",
       "projects/p/tenants/t-1/inboundSamlConfigs/saml.corp"},
      {&kIdentityPlatformTenantInboundSamlConfig, "saml.corp", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.desc->type) + " " + c.import);
    EngineFixture f;
    ASSERT_TRUE(StartIdentityPlatform(f, *c.desc));
    // An object is stored just for texts that should resolve; the bare name at the tenant level
    // has no id to store one under.
    if (!c.id.empty())
      f.cloud->Put("v2/" + c.id, {{"name", c.id},
                                  {"displayName", "Corp"},
                                  {"idpConfig", {{"idpEntityId", "idp-1"}, {"ssoUrl", "https://sso.example"}}}});
    const platform::Status st = f.h->Import(c.import);
    if (c.id.empty()) {
      EXPECT_FALSE(st);
      continue;
    }
    ASSERT_TRUE(st) << Message(st);
    EXPECT_EQ(f.h->State()->id, c.id);
    // The stored name is the full resource name, yet the attribute must hold the last segment.
    EXPECT_EQ(f.h->Attr("name"), "saml.corp");
    EXPECT_EQ(f.h->Attr("idp_config.0.sso_url"), "https://sso.example");
  }
}

}  // namespace
}  // namespace provider::security

#include "provider/security/resource_identity_platform_inbound_saml_config.h"

#include <gtest/gtest.h>

#include "provider/security/identity_platform_test_support.h"

namespace provider::security {
namespace {

using namespace idptest;

struct SamlLevel {
  const core::ResourceDescriptor* desc;
  std::string object;  // the configuration's path below the fake's root
  json extra;          // what the level adds to the configuration
  json sp_config;      // the service-provider block the level's tests configure
};

std::vector<SamlLevel> SamlLevels() {
  return {
      // The project level may leave the service provider's settings out.
      {&kIdentityPlatformInboundSamlConfig, "v2/projects/p/inboundSamlConfigs/saml.corp", json::object(),
       json::array({json::object()})},
      {&kIdentityPlatformTenantInboundSamlConfig, "v2/projects/p/tenants/t-1/inboundSamlConfigs/saml.corp",
       {{"tenant", "t-1"}},
       json::array({{{"sp_entity_id", "sp-1"}, {"callback_uri", "https://cb.example"}}})},
  };
}

json SamlConfig(const SamlLevel& l, std::string_view cert = "CERT-A") {
  json c = {{"name", "saml.corp"},
            {"display_name", "Corp"},
            {"enabled", false},
            {"idp_config", json::array({{{"idp_entity_id", "idp-1"},
                                         {"sso_url", "https://sso.example"},
                                         {"sign_request", false},
                                         {"idp_certificates", json::array({{{"x509_certificate", cert}}})}}})},
            {"sp_config", l.sp_config}};
  c.update(l.extra);
  return c;
}

// The spConfig a create sends for the level's block.
json SentSpConfig(const SamlLevel& l) {
  json out = json::object();
  const json& block = l.sp_config[0];
  if (block.contains("sp_entity_id")) out["spEntityId"] = block["sp_entity_id"];
  if (block.contains("callback_uri")) out["callbackUri"] = block["callback_uri"];
  return out;
}

TEST(InboundSamlConfig, CreateSendsTheSetMembersAndUpdatesSendTheBlocksWhole) {
  for (const SamlLevel& l : SamlLevels()) {
    SCOPED_TRACE(l.desc->type);
    EngineFixture f;
    ASSERT_TRUE(StartIdentityPlatform(f, *l.desc));
    json config = SamlConfig(l);
    ASSERT_TRUE(f.h->Apply(config));
    const Recorded post = Only(f, "POST");
    const std::string collection = l.object.substr(0, l.object.rfind('/'));
    EXPECT_EQ(post.path, "/" + collection);
    EXPECT_EQ(core::Query(post, "inboundSamlConfigId"), "saml.corp");
    json body = {{"name", "saml.corp"},
                 {"displayName", "Corp"},
                 {"idpConfig", {{"idpEntityId", "idp-1"},
                                {"ssoUrl", "https://sso.example"},
                                {"idpCertificates", json::array({{{"x509Certificate", "CERT-A"}}})}}}};
    if (!SentSpConfig(l).empty()) body["spConfig"] = SentSpConfig(l);
    EXPECT_EQ(Body(post), body);
    EXPECT_EQ(f.h->State()->id, l.object.substr(3));
    EXPECT_TRUE(f.h->Plan(config)->Empty());

    // The platform generates the service provider's certificates; a read
    // stores them and every update sends them back inside spConfig.
    json stored = *f.cloud->Resource(l.object);
    stored["name"] = l.object.substr(3);
    stored["spConfig"]["spCertificates"] = json::array({{{"x509Certificate", "SP-CERT"}}});
    f.cloud->Put(l.object, stored);
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Attr("name"), "saml.corp");
    EXPECT_EQ(f.h->Attr("sp_config.0.sp_certificates.0.x509_certificate"), "SP-CERT");
    EXPECT_TRUE(f.h->Plan(config)->Empty());

    config["display_name"] = "Corp 2";
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Apply(config));
    EXPECT_EQ(Trace(f).front(), "PATCH /" + l.object + "?updateMask=displayName");
    json sp = SentSpConfig(l);
    sp["spCertificates"] = json::array({{{"x509Certificate", "SP-CERT"}}});
    const json patched = Body(Only(f, "PATCH"));
    EXPECT_EQ(patched["spConfig"], sp);
    EXPECT_EQ(patched["idpConfig"], body["idpConfig"]);
    EXPECT_FALSE(patched.contains("enabled"));

    // One certificate changed: the mask names the block alone, which goes
    // whole.
    config["idp_config"][0]["idp_certificates"][0]["x509_certificate"] = "CERT-B";
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Apply(config));
    EXPECT_EQ(Trace(f).front(), "PATCH /" + l.object + "?updateMask=idpConfig");
    EXPECT_EQ(Body(Only(f, "PATCH"))["idpConfig"],
              (json{{"idpEntityId", "idp-1"},
                    {"ssoUrl", "https://sso.example"},
                    {"idpCertificates", json::array({{{"x509Certificate", "CERT-B"}}})}}));

    json renamed = config;
    renamed["name"] = "saml.other";
    EXPECT_TRUE(f.h->Plan(renamed)->RequiresNew());
    ExpectGoneObjectLetGo(f, l.object);
  }
}

TEST(InboundSamlConfig, ReadsDropEmptyCertificatesAndRefuseOtherKinds) {
  for (const SamlLevel& l : SamlLevels()) {
    SCOPED_TRACE(l.desc->type);
    EngineFixture f;
    ASSERT_TRUE(StartIdentityPlatform(f, *l.desc));
    ASSERT_TRUE(f.h->Apply(SamlConfig(l)));
    json stored = *f.cloud->Resource(l.object);
    stored["idpConfig"]["idpCertificates"] = json::array({json::object(), {{"x509Certificate", "CERT-A"}}});
    f.cloud->Put(l.object, stored);
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Attr("idp_config.0.idp_certificates.#"), "1");
    EXPECT_EQ(f.h->Attr("idp_config.0.idp_certificates.0.x509_certificate"), "CERT-A");

    const std::string word = std::string(l.desc->thing);
    for (auto [member, value, field] : {std::tuple{"idpConfig", json("x"), "idp_config"},
                                        std::tuple{"spConfig", json::array({1}), "sp_config"},
                                        std::tuple{"name", json(3), "name"}}) {
      SCOPED_TRACE(member);
      json bad = stored;
      bad[member] = value;
      f.cloud->Put(l.object, bad);
      const platform::Status st = f.h->Refresh();
      ASSERT_FALSE(st);
      EXPECT_TRUE(Message(st).starts_with("Error reading " + word + ": ")) << Message(st);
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
    EXPECT_EQ(f.h->Attr("name"), "saml.corp");
    EXPECT_EQ(f.h->Attr("idp_config.0.sso_url"), "https://sso.example");
  }
}

}  // namespace
}  // namespace provider::security

/*
 * Follows one SAML configuration per level through create, refresh and two updates, then checks
 * renaming and the loss of the object. Each step builds on the state and the config left by the
 * one before, so their order matters. SentSpConfig works out the expected service-provider block
 * from the level's own config, which lets the same checks serve both levels.
 */
#include "provider/security/resource_identity_platform_inbound_saml_config.h"

#include <gtest/gtest.h>

#include "provider/security/identity_platform_saml_test_support.h"

namespace provider::security {
namespace {

using namespace idptest;

// The spConfig a create sends for the level's block.
json SentSpConfig(const SamlLevel& l) {
  // Stays empty when the block sets neither member, and the caller then expects no spConfig in the
  // body at all.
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
    // Cuts the last segment, turning an object's path such as
    // v2/projects/p/inboundSamlConfigs/saml.corp into the collection that the POST goes to.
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
    // Skips the three characters of "v2/", which the cloud's paths have and the id does not.
    EXPECT_EQ(f.h->State()->id, l.object.substr(3));
    EXPECT_TRUE(f.h->Plan(config)->Empty());

    // The platform generates the service provider's certificates; a read
    // stores them and every update sends them back inside spConfig.
    json stored = *f.cloud->Resource(l.object);
    stored["name"] = l.object.substr(3);
    // Indexing creates spConfig if the create sent none, so this works for a level with an empty
    // block too.
    stored["spConfig"]["spCertificates"] = json::array({{{"x509Certificate", "SP-CERT"}}});
    f.cloud->Put(l.object, stored);
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Attr("name"), "saml.corp");
    EXPECT_EQ(f.h->Attr("sp_config.0.sp_certificates.0.x509_certificate"), "SP-CERT");
    EXPECT_TRUE(f.h->Plan(config)->Empty());

    config["display_name"] = "Corp 2";
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Apply(config));
    // The mask names the changed member alone, while the body checked below still carries both
    // blocks, with the generated certificate among them.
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

    // Changed in a copy and only planned, so the state still describes the object that the last
    // check removes.
    json renamed = config;
    renamed["name"] = "saml.other";
    EXPECT_TRUE(f.h->Plan(renamed)->RequiresNew());
    ExpectGoneObjectLetGo(f, l.object);
  }
}

}  // namespace
}  // namespace provider::security

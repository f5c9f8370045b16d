/*
 * Runs the tenant descriptor against a fake cloud whose create handler plays the server's part of
 * choosing the name. The tests follow that name from the create's answer into the id, the later
 * URLs and the state, and cover answers and stored objects where it is unusable. They also pin how
 * false flags travel: left out of bodies, yet named in the update mask when they change.
 */
#include "provider/security/resource_identity_platform_tenant.h"

#include <gtest/gtest.h>

#include "provider/security/identity_platform_test_support.h"

namespace provider::security {
namespace {

using namespace idptest;

// The service names the tenant t-1 and answers with its full name
// (`answer`, when given, is the create's whole answer instead).
void NameTenantT1(FakeCloud& cloud, std::optional<json> answer = std::nullopt) {
  // `answer` is captured by value because the handler runs after this function has returned. The
  // tenant is stored under its full name even when another answer is given, so only the reply is
  // wrong in those cases, not the server's data.
  cloud.Handle("tenants.create", [answer](const Recorded& r, FakeCloud& fc) {
    json tenant = json::parse(r.body);
    tenant["name"] = "projects/p/tenants/t-1";
    fc.Put("v2/projects/p/tenants/t-1", tenant);
    return Answer::JSON(answer ? *answer : tenant);
  });
}

TEST(IdentityPlatformTenant, TheServerNamesTheTenant) {
  EngineFixture f;
  ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformTenant));
  NameTenantT1(*f.cloud);
  json config = {{"display_name", "Corp"}, {"allow_password_signup", false}, {"enable_email_link_signin", false},
                 {"disable_auth", false}};
  ASSERT_TRUE(f.h->Apply(config));
  // The GET already uses t-1, which was learned from the POST's answer.
  EXPECT_EQ(Trace(f), (Strings{"POST /v2/projects/p/tenants", "GET /v2/projects/p/tenants/t-1"}));
  // The three flags configured as false are not sent, and the empty plan below shows that their
  // absence reads back as false.
  EXPECT_EQ(Body(Only(f, "POST")), (json{{"displayName", "Corp"}}));
  EXPECT_EQ(f.h->Attr("name"), "t-1");
  EXPECT_EQ(f.h->State()->id, "projects/p/tenants/t-1");
  EXPECT_TRUE(f.h->Plan(config)->Empty());

  config["disable_auth"] = true;
  config["display_name"] = "Corp 2";
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  // The mask follows the order of the field rows, not of the alphabet: displayName comes before
  // disableAuth.
  EXPECT_EQ(Trace(f).front(), "PATCH /v2/projects/p/tenants/t-1?updateMask=displayName,disableAuth");
  config["disable_auth"] = false;
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(Trace(f).front(), "PATCH /v2/projects/p/tenants/t-1?updateMask=disableAuth");
  // Switching a flag back to false sends no value for it: the mask names disableAuth and the body
  // lacks it, which together reset it.
  EXPECT_EQ(Body(Only(f, "PATCH")), (json{{"displayName", "Corp 2"}}));
  EXPECT_EQ(f.h->Attr("disable_auth"), "false");

  EXPECT_TRUE(f.h->Plan(json{{"display_name", "Corp 2"}, {"project", "q"}})->RequiresNew());
  ExpectGoneObjectLetGo(f, "v2/projects/p/tenants/t-1");
}

// Without a usable name the tenant cannot be found again: the id that names
// the collection is not kept.
TEST(IdentityPlatformTenant, ACreateAnsweredWithoutANameKeepsNoId) {
  // The name is in turn missing, a number and an empty text; each must count as no name at all.
  for (json answer : {json{{"displayName", "Corp"}}, json{{"name", 7}}, json{{"name", ""}}}) {
    SCOPED_TRACE(answer.dump());
    EngineFixture f;
    ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformTenant));
    NameTenantT1(*f.cloud, answer);
    EXPECT_EQ(Message(f.h->Apply(json{{"display_name", "Corp"}})),
              "Create response didn't contain critical fields. Create may not have succeeded.");
    EXPECT_FALSE(f.h->Exists());
    // The lone POST shows that no read was tried with an id that lacks its last segment.
    EXPECT_EQ(Trace(f), (Strings{"POST /v2/projects/p/tenants"}));
  }
}

TEST(IdentityPlatformTenant, ReadsAndImports) {
  // The three accepted forms must lead to one id, with the project filled in as p where the text
  // omits it.
  for (const char* id : {"projects/p/tenants/t-1", "p/t-1", "t-1"}) {
    SCOPED_TRACE(id);
    EngineFixture f;
    ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformTenant));
    f.cloud->Put("v2/projects/p/tenants/t-1", {{"name", "projects/p/tenants/t-1"}, {"displayName", "Corp"},
                                               {"allowPasswordSignup", true}});
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, "projects/p/tenants/t-1");
    EXPECT_EQ(f.h->Attr("name"), "t-1");
    EXPECT_EQ(f.h->Attr("allow_password_signup"), "true");
    // The two flags missing from both the stored object and the configuration must not show up as
    // changes.
    EXPECT_TRUE(f.h->Plan(json{{"display_name", "Corp"}, {"allow_password_signup", true}})->Empty());
  }
  // A name of another kind fails the read, naming the field.
  EngineFixture f;
  ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformTenant));
  // The array holds the right text, yet it is not a string itself, so the read must fail and not
  // pick the element out.
  f.cloud->Put("v2/projects/p/tenants/t-1", {{"name", json::array({"t-1"})}, {"displayName", "Corp"}});
  const platform::Status st = f.h->Import("t-1");
  ASSERT_FALSE(st);
  EXPECT_TRUE(Message(st).starts_with("Error reading Tenant: ")) << Message(st);
  EXPECT_NE(Message(st).find("name"), std::string::npos) << Message(st);
}

}  // namespace
}  // namespace provider::security

/*
 * Runs the identity data sources against a fake cloud and checks both the requests they send and
 * the state they store. Each test starts its own CloudLookups, scripts replies by method and path,
 * reads a data source by its type name, and then looks at the state and the recorded requests.
 * Refused arguments are checked by clearing the request record first and expecting it to stay
 * empty. A read can succeed and still hold no id, which is how a missing object shows, so tests
 * check success and emptiness separately.
 */
#include "provider/datasources/data_source_identity_lookups.h"

#include <gtest/gtest.h>

#include "provider/core/written_out_resources.h"
#include "provider/datasources/cloud_lookup_test_support.h"

namespace provider::datasources {
namespace {

using nlohmann::json;

// The domain half of the account emails below: "builder" in project "p" becomes "builder@p."
// followed by this text.
const std::string kAccountDomain = "iam.zentaraserviceaccount.com";

TEST(IdentityLookups, ServiceAccountNamesTheProvidersProjectAndRefusesBadIds) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  // The path holds "-" where a project would stand, because the email already names one. The read
  // has to build that email from the short id "builder" and the provider's project "p".
  const std::string path = "/v1/projects/-/serviceAccounts/builder@p." + kAccountDomain;
  f.Answer("GET", path,
           {{"name", "projects/p/serviceAccounts/builder@p." + kAccountDomain},
            {"email", "builder@p." + kAccountDomain},
            {"uniqueId", "1234"},
            {"projectId", "p"},
            {"displayName", "Builder"}});
  auto s = f.Read("zentara_service_account", {{"account_id", "builder"}});
  ASSERT_TRUE(s) << s.error().Message();
  // A single recorded request shows that the short id was expanded without asking the cloud first.
  EXPECT_EQ(f.Requests(), std::vector<std::string>{"GET " + path});
  EXPECT_EQ(s->id, "projects/p/serviceAccounts/builder@p." + kAccountDomain);
  EXPECT_EQ(StateAt(*s, "unique_id"), "1234");
  EXPECT_EQ(StateAt(*s, "display_name"), "Builder");
  EXPECT_EQ(StateAt(*s, "project"), "p");
  EXPECT_EQ(StateAt(*s, "account_id"), "builder");

  // A missing account ends the read without an id.
  s = f.Read("zentara_service_account", {{"account_id", "builder"}, {"project", "other"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(s->Empty());
  // The project given in the arguments wins over the provider's "p" and ends up in the email, here
  // "builder@other.".
  EXPECT_EQ(f.Requests().back(), "GET /v1/projects/-/serviceAccounts/builder@other." + kAccountDomain);

  // The two reads above left requests behind; without this the emptiness check after the loop
  // would fail.
  f.cloud->ClearRequests();
  // "abcde" has five letters where the accepted "builder" has seven, and "1builder" starts with a
  // digit; the pattern check refuses both.
  for (const char* bad : {"abcde", "1builder"}) {
    auto r = f.Read("zentara_service_account", {{"account_id", bad}});
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().Message().find("doesn't match regexp"), std::string::npos) << r.error().Message();
  }
  EXPECT_TRUE(f.Requests().empty());
}

TEST(IdentityLookups, AccessTokenAsksWithFullScopesAndKeepsTheTokenOutOfTheLog) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  // The log has to be captured before the read, or the two log checks below would have nothing to
  // look at.
  core::DebugLog log;
  const std::string target = "runner@p." + kAccountDomain;
  const std::string path = "/v1/projects/-/serviceAccounts/" + target + ":generateAccessToken";
  f.Answer("POST", path, {{"accessToken", "issued-token-xyz"}, {"expireTime", "2030-01-01T00:00:00Z"}});
  // The scopes are given by short names and must leave as full URLs. "userinfo-email" also changes
  // its spelling on the way, to "userinfo.email", so the expansion is more than a prefix.
  auto s = f.Read("zentara_service_account_access_token",
                  {{"target_service_account", target}, {"scopes", {"cloud-platform", "userinfo-email"}}});
  ASSERT_TRUE(s) << s.error().Message();
  ASSERT_EQ(f.Requests(), std::vector<std::string>{"POST " + path});
  json body = json::parse(f.Last().body);
  // No lifetime was given, so the default of an hour is sent; delegates that were not given are
  // left out of the body altogether rather than sent as an empty list.
  EXPECT_EQ(body["lifetime"], "3600s");
  EXPECT_FALSE(body.contains("delegates"));
  EXPECT_EQ(body["scope"], json({"https://www.zentaraapis.com/auth/cloud-platform",
                                 "https://www.zentaraapis.com/auth/userinfo.email"}));
  EXPECT_EQ(StateAt(*s, "access_token"), "issued-token-xyz");
  EXPECT_FALSE(s->id.empty());
  EXPECT_TRUE(log.log.Has("[INFO] Acquire Service Account AccessToken for " + target)) << log.log.All();
  // The whole captured log is searched, so the token may not show up in a dump of the answer
  // either.
  EXPECT_EQ(log.log.All().find("issued-token-xyz"), std::string::npos) << log.log.All();

  // Delegates go as given; a target outside the account patterns and a
  // delegate that is no full name are refused before any request.
  f.Answer("POST", path, {{"accessToken", "t2"}});
  const std::string delegate = "projects/-/serviceAccounts/middle-man@p." + kAccountDomain;
  s = f.Read("zentara_service_account_access_token",
             {{"target_service_account", target}, {"scopes", {"cloud-platform"}}, {"delegates", {delegate}},
              {"lifetime", "300s"}});
  ASSERT_TRUE(s) << s.error().Message();
  body = json::parse(f.Last().body);
  EXPECT_EQ(body["delegates"], json({delegate}));
  EXPECT_EQ(body["lifetime"], "300s");
  // Drops the two token requests made so far, so that the final check counts just the three
  // refused reads.
  f.cloud->ClearRequests();
  EXPECT_FALSE(f.Read("zentara_service_account_access_token",
                      {{"target_service_account", "someone@example.com"}, {"scopes", {"cloud-platform"}}}));
  EXPECT_FALSE(f.Read("zentara_service_account_access_token",
                      {{"target_service_account", target}, {"scopes", {"x"}}, {"delegates", {"mid"}}}));
  // The scope and target pass here, so the refusal comes from the lifetime: "an hour" is not a
  // duration in the form of "300s".
  EXPECT_FALSE(f.Read("zentara_service_account_access_token",
                      {{"target_service_account", target}, {"scopes", {"x"}}, {"lifetime", "an hour"}}));
  EXPECT_TRUE(f.Requests().empty());
}

TEST(IdentityLookups, KeyAsksForThePemFormByDefaultAndRefusesBadNames) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  const std::string name = "projects/p/serviceAccounts/builder@p." + kAccountDomain + "/keys/k1";
  // Put takes its path without a leading slash, while Answer and Fail take theirs with one.
  f.cloud->Put("v1/" + name, {{"name", name}, {"keyAlgorithm", "KEY_ALG_RSA_2048"}, {"publicKeyData", "LS0t"}});
  // The key's full name already holds its project, so the project argument given here has no
  // effect on the request, which still finds the record under "p".
  auto s = f.Read("zentara_service_account_key", {{"name", name}, {"project", "ignored"}});
  ASSERT_TRUE(s) << s.error().Message();
  // No key type was given, so this value is the default; the read below shows that a given type
  // replaces it.
  EXPECT_EQ(core::Query(f.Last(), "publicKeyType"), "TYPE_X509_PEM_FILE");
  EXPECT_EQ(s->id, name);
  EXPECT_EQ(StateAt(*s, "key_algorithm"), "KEY_ALG_RSA_2048");
  EXPECT_EQ(StateAt(*s, "public_key"), "LS0t");

  s = f.Read("zentara_service_account_key", {{"name", name}, {"public_key_type", "TYPE_RAW_PUBLIC_KEY"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(core::Query(f.Last(), "publicKeyType"), "TYPE_RAW_PUBLIC_KEY");

  f.cloud->ClearRequests();
  // "keys/k1" is not a full key name, and "type_none" is not an accepted key type; both must fail
  // before anything is sent.
  EXPECT_FALSE(f.Read("zentara_service_account_key", {{"name", "keys/k1"}}));
  EXPECT_FALSE(f.Read("zentara_service_account_key", {{"name", name}, {"public_key_type", "type_none"}}));
  EXPECT_TRUE(f.Requests().empty());

  // This name is well formed and passes the check, so the request goes out, finds no record, and
  // the read ends without an error and without an id.
  s = f.Read("zentara_service_account_key", {{"name", name + "-gone"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(s->Empty());
}

// Covers a role that is read and one that the service denies. The denial's message opens with
// "Error reading" twice, and the test pins that wording.
TEST(IdentityLookups, RoleFailuresNameTheRoleTwice) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  f.cloud->Put("v1/roles/viewer",
               {{"name", "roles/viewer"}, {"title", "Viewer"}, {"stage", "GA"}, {"includedPermissions", {"a.get", "b.list"}}});
  auto s = f.Read("zentara_iam_role", {{"name", "roles/viewer"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "roles/viewer");
  EXPECT_EQ(StateAt(*s, "title"), "Viewer");
  // Lists are flattened in the state: ".#" holds the number of entries and ".1" the second one,
  // counting from zero.
  EXPECT_EQ(StateAt(*s, "included_permissions.#"), "2");
  EXPECT_EQ(StateAt(*s, "included_permissions.1"), "b.list");

  // A 403 is a real failure, unlike a missing object, so the read must return an error instead of
  // an empty state.
  f.Fail("GET", "/v1/roles/secret", 403, "denied");
  auto r = f.Read("zentara_iam_role", {{"name", "roles/secret"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("Error reading Error reading IAM Role roles/secret: ")) << r.error().Message();
}

TEST(IdentityLookups, ClientConfigStoresEmptySettingsAndANewIdPerRead) {
  CloudLookups f;
  // Sets the region but no zone, so that the test sees one setting filled and one empty.
  ASSERT_TRUE(f.Start({{"region", "r1"}}));
  auto a = f.Read("zentara_client_config", json::object());
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(StateAt(*a, "project"), "p");
  EXPECT_EQ(StateAt(*a, "region"), "r1");
  // An unset zone is stored as an empty text; a field that was never stored would not compare
  // equal to it.
  EXPECT_EQ(StateAt(*a, "zone"), "");
  EXPECT_EQ(StateAt(*a, "access_token"), "token-1");
  // The id follows the clock, so a step of one millisecond is enough to make the second id differ.
  f.clock.Advance(std::chrono::milliseconds(1));
  auto b = f.Read("zentara_client_config", json::object());
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_NE(a->id, b->id);
  // Both reads are answered from the provider's own settings and token, without any call to the
  // cloud.
  EXPECT_TRUE(f.Requests().empty());
}

TEST(IdentityLookups, UserinfoReadsTheEmailOfTheCredentials) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  // The joined address works because the fake cloud's URL ends in a slash.
  const std::string endpoint = f.cloud->URL() + "v1/userinfo";
  // The read function takes its endpoint as an argument, so the test wraps it in a data source of
  // its own that points at the fake cloud. The endpoint is captured by value and lives as long as
  // the wrapped function.
  auto source = core::BuildInlineDataSource(
      "zentara_client_openid_userinfo", [endpoint](platform::vz::ResourceData& d, const platform::vz::Meta& meta) -> platform::Status {
        TV_TRY(const core::Config* config, core::ConfigOf(meta));
        return dataSourceZentaraClientOpenIDUserinfoReadFrom(endpoint, d, *config);
      });
  // The result is dereferenced on the next line, so a failed build has to stop the test here.
  ASSERT_TRUE(source);
  // Registered under a separate name, so the provider's regular entry stays as it is and Read can
  // find this one.
  f.provider->data_sources.insert_or_assign("zentara_userinfo_here", *source);
  f.Answer("GET", "/v1/userinfo", {{"email", "me@example.com"}});
  auto s = f.Read("zentara_userinfo_here", json::object());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "email"), "me@example.com");
  // The same token that the client config test sees in the state must be sent as the bearer
  // credential.
  EXPECT_EQ(f.Last().header.Get("Authorization"), "Bearer token-1");

  f.Fail("GET", "/v1/userinfo", 401, "no");
  auto r = f.Read("zentara_userinfo_here", json::object());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("error retrieving userinfo for your provider credentials.")) << r.error().Message();
}

TEST(IdentityLookups, ServiceAgentsOfTheWarehouseStorageAndTransfer) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  f.Answer("GET", "/stavrum/v2/projects/p/serviceAccount", {{"email", "wh@p.example"}});
  auto s = f.Read("zentara_stavrum_default_service_account", json::object());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "wh@p.example");
  EXPECT_EQ(StateAt(*s, "project"), "p");

  // The last argument matches the two storage reads that follow, one without and one with a paying
  // project.
  f.Answer("GET", "/storage/v1/projects/q/serviceAccount", {{"email_address", "st@q.example"}}, 2);
  s = f.Read("zentara_storage_project_service_account", {{"project", "q"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "st@q.example");
  EXPECT_EQ(StateAt(*s, "email_address"), "st@q.example");
  // "<absent>" means the query parameter was not sent at all, which differs from sending it empty.
  EXPECT_EQ(core::Query(f.Last(), "userProject"), "<absent>");
  s = f.Read("zentara_storage_project_service_account", {{"project", "q"}, {"user_project", "payer"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(core::Query(f.Last(), "userProject"), "payer");

  // The three services name the address differently in their answers ("email", "email_address",
  // "accountEmail"), yet each read uses it as the id.
  f.Answer("GET", "/v1/zentaraServiceAccounts/p", {{"accountEmail", "tr@p.example"}});
  s = f.Read("zentara_storage_transfer_project_service_account", json::object());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "tr@p.example");
  EXPECT_EQ(StateAt(*s, "email"), "tr@p.example");

  // A 404 of any of them ends the read without an id.
  f.Fail("GET", "/stavrum/v2/projects/p/serviceAccount", 404, "none");
  s = f.Read("zentara_stavrum_default_service_account", json::object());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(s->Empty());
}

}  // namespace
}  // namespace provider::datasources

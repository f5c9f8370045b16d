/*
 * Runs the scan descriptor against the fake cloud and checks plans, request bodies, update masks,
 * the handling of passwords and imports. Most tests start a fixture, apply a configuration built
 * by `Scan()` and look at the first recorded request. Where a later request matters, the log is
 * cleared before it. An answer the fake would not give by itself is put into its store and then
 * read by a refresh or an import.
 */
#include "provider/security/resource_security_scanner_scan_config.h"

#include <gtest/gtest.h>

#include "provider/security/security_test_support.h"

namespace provider::security {
namespace {

using namespace acmtest;

::testing::AssertionResult StartScanner(EngineFixture& f) {
  // Project "p" is the provider's default: it fills the create URL and serves an import whose text
  // names no project.
  return f.Start(kSecurityScannerScanConfig, {{"SecurityScannerBasePath", "v1beta/"}}, J(R"({"project": "p"})"));
}

// The smallest valid scan. Keys in `extra` are added at the top level or replace those given here.
json Scan(const json& extra = json::object()) {
  json c = {{"display_name", "nightly"}, {"starting_urls", {"https://app.example.com/"}}};
  c.update(extra);
  return c;
}

// Sets both accounts at once, so one apply and refresh exercises both password functions.
const json kBothAccounts = J(R"({"authentication": [{
    "zentara_account": [{"username": "scan@example.com", "password": "pw-zentara-1"}],
    "custom_account": [{"username": "bot", "password": "pw-custom-2", "login_url": "https://app.example.com/login"}]}]})");

TEST(ScanConfig, DefaultsAreSentAndRangesChecked) {
  EngineFixture f;
  ASSERT_TRUE(StartScanner(f));
  // 4 and 21 lie just outside the allowed rates, and 5 and 20 below are the limits themselves. The
  // two lower-case words show that the match is exact.
  for (const json& bad : {json{{"max_qps", 4}}, json{{"max_qps", 21}}, json{{"user_agent", "corvel_linux"}},
                          json{{"export_to_skeld", "enabled"}}})
    EXPECT_FALSE(f.h->Plan(Scan(bad))) << bad;
  for (const json& good : {json{{"max_qps", 5}}, json{{"max_qps", 20}}, json{{"user_agent", ""}}})
    EXPECT_TRUE(f.h->Plan(Scan(good))) << good;
  // An authentication block must hold at least one of the two accounts.
  EXPECT_FALSE(f.h->Plan(Scan(J(R"({"authentication": [{}]})"))));

  ASSERT_TRUE(f.h->Apply(Scan()));
  EXPECT_EQ(Trace(f).front(), "POST /v1beta/projects/p/scanConfigs");
  EXPECT_EQ(Body(f.cloud->Requests().front()),
            J(R"({"displayName": "nightly", "startingUrls": ["https://app.example.com/"], "maxQps": 15,
                  "userAgent": "CORVEL_LINUX", "exportToSkeld": "ENABLED"})"));
  EXPECT_TRUE(f.h->State()->id.starts_with("projects/p/scanConfigs/")) << f.h->State()->id;
  // Planning the same configuration again finds no change, so the defaults and the server's answer
  // agree with what was stored.
  EXPECT_TRUE(f.h->Plan(Scan())->Empty());

  // Together, in the mask's order.
  f.cloud->ClearRequests();
  // Two changes go out in one PATCH whose mask lists just those two members.
  ASSERT_TRUE(f.h->Apply(Scan(J(R"({"display_name": "weekly", "schedule": [{"interval_duration_days": 7}]})"))));
  EXPECT_EQ(Trace(f).front(), "PATCH /v1beta/" + f.h->State()->id + "?updateMask=displayName,schedule");
}

TEST(ScanConfig, PasswordsStayAsConfiguredAndHidden) {
  core::DebugLog debug;
  EngineFixture f;
  ASSERT_TRUE(StartScanner(f));
  const json config = Scan(kBothAccounts);
  ASSERT_TRUE(f.h->Apply(config));
  // Lists of one item are sent as plain objects: `authentication[0].zentara_account[0].password`
  // becomes `authentication.zentaraAccount.password`.
  const json sent = Body(f.cloud->Requests().front())["authentication"];
  EXPECT_EQ(sent["zentaraAccount"]["password"], "pw-zentara-1");
  EXPECT_EQ(sent["customAccount"]["loginUrl"], "https://app.example.com/login");
  // The service gives no passwords back (or others): the configured ones
  // stay.
  const std::string id = f.h->State()->id;
  // Covers both ways a password can differ in an answer: one account gets "other", the other gets
  // none. The numbers come as text, "15" and "7", and must still read as equal to the configured
  // ones.
  json stored = J(R"({"displayName": "nightly", "startingUrls": ["https://app.example.com/"], "maxQps": "15",
      "userAgent": "CORVEL_LINUX", "exportToSkeld": "ENABLED", "schedule": {"intervalDurationDays": "7"},
      "authentication": {"zentaraAccount": {"username": "scan@example.com", "password": "other"},
                         "customAccount": {"username": "bot", "loginUrl": "https://app.example.com/login"}}})");
  stored["name"] = id;
  f.cloud->Put("v1beta/" + id, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("authentication.0.zentara_account.0.password"), "pw-zentara-1");
  EXPECT_EQ(f.h->Attr("authentication.0.custom_account.0.password"), "pw-custom-2");
  EXPECT_EQ(f.h->Attr("schedule.0.interval_duration_days"), "7");
  // The refresh brought a schedule into the state, so the configuration must have the same one for
  // the plan to be empty.
  json scheduled = config;
  scheduled["schedule"] = J(R"([{"interval_duration_days": 7}])");
  EXPECT_TRUE(f.h->Plan(scheduled)->Empty());

  json changed = scheduled;
  changed["authentication"][0]["custom_account"][0]["password"] = "pw-custom-3";
  EXPECT_TRUE(f.h->Plan(changed)->RequiresNew());

  f.cloud->ClearRequests();
  json renamed = scheduled;
  // A username change masks the whole of authentication, so the body must carry the other
  // account's password too, taken from the configuration.
  renamed["authentication"][0]["zentara_account"][0]["username"] = "scan2@example.com";
  ASSERT_TRUE(f.h->Apply(renamed));
  EXPECT_EQ(Trace(f).front(), "PATCH /v1beta/" + id + "?updateMask=authentication");
  EXPECT_EQ(Body(f.cloud->Requests().front())["authentication"]["customAccount"]["password"], "pw-custom-2");

  EXPECT_TRUE(debug.log.Has("Creating new ScanConfig"));
  EXPECT_TRUE(debug.log.Has("Updating ScanConfig"));
  // The two log lines above show that both the create and the update were logged, so the
  // passwords' absence covers both.
  for (const char* secret : {"pw-zentara-1", "pw-custom-2"}) EXPECT_FALSE(debug.log.Has(secret)) << secret;
}

TEST(ScanConfig, ImportKeepsItsText) {
  EngineFixture f;
  ASSERT_TRUE(StartScanner(f));
  // The scan lives in project "q" while the provider's default is "p", so the two imports show
  // where the project comes from.
  f.cloud->Put("v1beta/projects/q/scanConfigs/5",
               J(R"({"name": "projects/q/scanConfigs/5", "displayName": "d", "startingUrls": ["https://x/"]})"));
  ASSERT_TRUE(f.h->Import("q projects/q/scanConfigs/5"));
  EXPECT_EQ(f.h->State()->id, "q projects/q/scanConfigs/5");
  EXPECT_EQ(f.h->Attr("project"), "q");
  EXPECT_EQ(f.h->Attr("name"), "projects/q/scanConfigs/5");
  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Import("projects/q/scanConfigs/5"));
  // The text has no project before a blank, so the provider's "p" is taken, although the name
  // itself contains "projects/q".
  EXPECT_EQ(f.h->Attr("project"), "p");
  EXPECT_EQ(f.h->Attr("display_name"), "d");
}

}  // namespace
}  // namespace provider::security

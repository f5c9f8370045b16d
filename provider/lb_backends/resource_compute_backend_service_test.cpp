/*
 * Runs the backend service resource against a fake cloud, from the hash that keys its backends
 * through create, update, read, import and delete to the plan's checks. A test applies a
 * configuration through the harness, then compares the recorded requests, the object held by the
 * fake and the state. Where the fake would tidy up an answer, the test scripts the raw one before
 * it refreshes. Recorded requests pile up, so tests clear them before they count the calls of one
 * step, while Sent is relied on to give the latest matching body.
 */
#include "provider/lb_backends/resource_compute_backend_service.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/vz/hash.h"
#include "provider/core/engine_test_support.h"
#include "testing/log_capture.h"

namespace provider::lb_backends {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

constexpr const char* kBackendServiceObject = "compute/v1/projects/p/global/backendServices/bs1";
constexpr const char* kHealthCheck = "projects/p/global/healthChecks/hc1";

// Debug lines (and traffic dumps) are written only when VZ_LOG asks.
struct BackendServiceDebugLog {
  // The log member is constructed before this body runs, so the capture is in place when tracing
  // is switched on. The destructor's body likewise runs before the capture is torn down.
  BackendServiceDebugLog() { (void)platform::Setenv("VZ_LOG", "TRACE"); }
  ~BackendServiceDebugLog() { (void)platform::Unsetenv("VZ_LOG"); }
  torvane_testing::LogCapture log{4};
};

// Keys in extra win over the group given first, as update overwrites. Whatever is not named here
// is left for the schema's defaults to fill.
json Backend(std::string group, json extra = json::object()) {
  json b = {{"group", std::move(group)}};
  b.update(extra);
  return b;
}

// Gives the number under which the set keeps a backend, the same one that appears in state keys
// such as backend.1105964650.group.
std::uint32_t Code(const json& backend) {
  return platform::vz::SetCode(resourceZentaraComputeBackendServiceBackendHash(backend));
}

// A backend as the framework hands it to the hash: every key of the block,
// unset ones with their zero value.
json FullBackend(json set) {
  // The kinds of the zeros follow the fields: whole numbers print as 0 in the hashed text and
  // fractions as 0.000000.
  json b = {{"group", ""},
            {"balancing_mode", ""},
            {"capacity_scaler", 0.0},
            {"description", ""},
            {"max_connections", 0},
            {"max_connections_per_endpoint", 0},
            {"max_connections_per_instance", 0},
            {"max_rate", 0},
            {"max_rate_per_endpoint", 0.0},
            {"max_rate_per_instance", 0.0},
            {"max_utilization", 0.0}};
  b.update(set);
  return b;
}

TEST(BackendServiceBackendHash, CodesFollowTheGroupsRelativePathAndEveryValue) {
  struct Case {
    json backend;
    std::string text;
    std::uint32_t code;
    bool warns;
  };
  // In the expected text a dash follows every value, so an empty description leaves two dashes in
  // a row. A capacity_scaler given as the integer 1 still prints as 1.000000. The second case
  // shows where max_rate sits, as 100 right after the description "web"; its group "group1" has no
  // relative path to extract, so it is hashed as written and a warning is logged.
  const Case cases[] = {
      {FullBackend({{"group", "projects/p1/zones/z1/instanceGroups/g1"},
                    {"balancing_mode", "UTILIZATION"},
                    {"capacity_scaler", 1},
                    {"max_utilization", 0.8}}),
       "projects/p1/zones/z1/instanceGroups/g1-UTILIZATION-1.000000--0-0.000000-0-0-0.800000-0-0.000000-",
       1970879511u, false},
      {FullBackend({{"group", "group1"},
                    {"balancing_mode", "RATE"},
                    {"capacity_scaler", 0.5},
                    {"description", "web"},
                    {"max_rate", 100},
                    {"max_utilization", 0.8}}),
       "group1-RATE-0.500000-web-100-0.000000-0-0-0.800000-0-0.000000-", 344503348u, true},
  };
  // A fresh capture for every case keeps the warning of one from being found in the next.
  for (const Case& c : cases) {
    BackendServiceDebugLog debug;
    EXPECT_EQ(Code(c.backend), c.code) << c.text;
    // Hashes the written text on its own, so a wrong expectation here can be told from a wrong
    // hash function.
    EXPECT_EQ(platform::vz::SetCode(platform::vz::HashString(c.text)), c.code);
    // The hash logs the text it builds, which is how the test sees more than the final number.
    EXPECT_TRUE(debug.log.Has(c.text)) << debug.log.All();
    EXPECT_EQ(debug.log.Has("[WARN] Error on retrieving relative path of instance group"), c.warns) << c.text;
  }

  json g1 = cases[0].backend;
  json full = g1;
  full["group"] = "https://compute.example/compute/v1/projects/p1/zones/z1/instanceGroups/g1";
  EXPECT_EQ(Code(full), Code(g1)) << "a full link keys as its relative path";
  json read = g1;
  read["max_rate"] = nullptr;
  EXPECT_EQ(Code(read), Code(g1)) << "a null max_rate keys as an unset one";
  json busier = g1;
  busier["max_utilization"] = 0.9;
  EXPECT_NE(Code(busier), Code(g1));
  EXPECT_EQ(resourceZentaraComputeBackendServiceBackendHash(nullptr), 0);
  // The regional block adds its failover flag at the end: the CRC-32 of
  // the first text followed by "true-" or "false-".
  json regional = g1;
  // The presence of the key decides, not its truth: false adds "false-" and so gives a code that
  // differs both from true and from a backend without the key.
  regional["failover"] = true;
  EXPECT_EQ(Code(regional), 1702650574u);
  regional["failover"] = false;
  EXPECT_EQ(Code(regional), 2401266741u);
}

// Every test gets its own started fake, so no object or request carries over. Stored and Store
// reach the fake's object directly, past the provider, which is how tests play changes made by the
// service.
class BackendServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.Start(kComputeBackendService, {{"ComputeBasePath", "compute/v1/"}}));
    // The security-policy call is a verb of the object.
    for (auto route : core::RoutesFor(kComputeBackendService, "compute/v1/")) {
      route.verbs = {"/setSecurityPolicy"};
      f.cloud->AddRoute(std::move(route));
    }
  }
  // The smallest configuration the tests plan with success: a name and one health check. Keys in
  // extra replace these, so a test can pass another name or an empty health_checks list.
  static json Config(json extra = json::object()) {
    json cfg = {{"name", "bs1"}, {"health_checks", {kHealthCheck}}};
    cfg.update(extra);
    return cfg;
  }
  // A missing object comes back as null rather than as a failure, so callers that edit the result
  // must have applied first.
  json Stored() const { return f.cloud->Resource(kBackendServiceObject).value_or(json()); }
  void Store(const json& object) { f.cloud->Put(kBackendServiceObject, object); }
  EngineFixture f;
};

TEST_F(BackendServiceTest, CreateSendsTheDisabledOzraFormAndOrdersBackendsByCode) {
  const json a = Backend("projects/p/zones/z1/instanceGroups/a");
  const json b = Backend("projects/p/zones/z1/instanceGroups/b", {{"max_utilization", 0.5}});
  // The first backend is listed twice to show that equal elements share one code and collapse in
  // the set.
  ASSERT_TRUE(f.h->Apply(Config({{"backend", {a, b, a}}})));
  json sent = f.Sent("backendServices.create");
  EXPECT_EQ(sent["ozra"], (json{{"enabled", false}, {"oauth2ClientId", ""}, {"oauth2ClientSecret", ""}}));
  EXPECT_EQ(sent["healthChecks"], json::array({kHealthCheck}));
  // Neither the scheme nor the draining time is in the configuration; EXTERNAL and 300 are
  // defaults, and they go out with the create.
  EXPECT_EQ(sent["loadBalancingScheme"], "EXTERNAL");
  EXPECT_EQ(sent["connectionDraining"], (json{{"drainingTimeoutSec", 300}}));
  EXPECT_FALSE(sent.contains("fingerprint"));
  EXPECT_FALSE(sent.contains("customRequestHeaders")) << "an empty set stays out of a create";
  EXPECT_FALSE(sent.contains("securityPolicy"));
  // Set order: the byte order of the decimal codes, the CRC-32 of
  //   a: "projects/p/zones/z1/instanceGroups/a-UTILIZATION-1.000000--0-0.000000-0-0-0.800000-0-0.000000-"
  //      1105964650
  //   b: "projects/p/zones/z1/instanceGroups/b-UTILIZATION-1.000000--0-0.000000-0-0-0.500000-0-0.000000-"
  //      160722834
  // so a, the larger number, comes first.
  ASSERT_EQ(sent["backends"].size(), 2u) << "two identical backends are one element";
  // The codes are compared as text: "1105964650" and "160722834" first differ at the second digit,
  // and 1 sorts before 6. Numeric order would put b first. Backend a names just its group, so its
  // other three values are defaults.
  EXPECT_EQ(sent["backends"],
            (json{{{"group", a["group"]}, {"balancingMode", "UTILIZATION"}, {"capacityScaler", 1.0}, {"maxUtilization", 0.8}},
                  {{"group", b["group"]}, {"balancingMode", "UTILIZATION"}, {"capacityScaler", 1.0}, {"maxUtilization", 0.5}}}));
  EXPECT_TRUE(f.Calls("backendServices.setSecurityPolicy").empty());

  ASSERT_TRUE(f.h->State());
  EXPECT_EQ(f.h->State()->id, "projects/p/global/backendServices/bs1");
  // State keys contain the code, so any change to the hashed text would move existing backends to
  // new keys.
  EXPECT_NE(f.h->Attr("backend.1105964650.group"), "");
  EXPECT_EQ(f.h->Attr("backend.160722834.max_utilization"), "0.5");
  EXPECT_EQ(f.h->Get("connection_draining_timeout_sec"), 300);
  EXPECT_EQ(f.h->Get("load_balancing_scheme"), "EXTERNAL");
  EXPECT_EQ(f.h->Get("backend").size(), 2u);
  // The plan lists a once, while the apply listed it twice; both mean the same set, so nothing
  // changes.
  EXPECT_TRUE(f.h->Plan(Config({{"backend", {a, b}}}))->Empty());
  // The same group as a full link is no change.
  json a_link = a;
  // The hash reduces the link to its relative path, so it gives the same code as the short form,
  // 1105964650, and the two are matched as one element.
  a_link["group"] = f.cloud->URL() + "compute/v1/projects/p/zones/z1/instanceGroups/a";
  EXPECT_TRUE(f.h->Plan(Config({{"backend", {a_link, b}}}))->Empty());
}

TEST_F(BackendServiceTest, OzraIsEnabledWithTheClientAndReadBackWithTheSecretFromState) {
  BackendServiceDebugLog debug;
  json ozra = {{"oauth2_client_id", "client-1"}, {"oauth2_client_secret", "s3cr3t-value"}};
  ASSERT_TRUE(f.h->Apply(Config({{"ozra", {ozra}}})));
  EXPECT_EQ(f.Sent("backendServices.create")["ozra"],
            (json{{"enabled", true}, {"oauth2ClientId", "client-1"}, {"oauth2ClientSecret", "s3cr3t-value"}}));
  // The capture holds the provider's debug lines and the traffic dump together, so one search
  // covers both. The checks that follow show that each of them was really written; without them,
  // an empty log would pass here.
  EXPECT_EQ(debug.log.All().find("s3cr3t-value"), std::string::npos) << debug.log.All();
  EXPECT_TRUE(debug.log.Has("[DEBUG] Creating new BackendService: "));
  EXPECT_TRUE(debug.log.Has("\"oauth2ClientSecret\":\"<redacted>\"")) << debug.log.All();
  EXPECT_TRUE(debug.log.Has("POST /compute/v1/projects/p/global/backendServices")) << "the traffic dump is on";

  // The API never returns the secret; the read keeps the configured one.
  json stored = Stored();
  // The object now answers as a read does, with a hash in place of the secret. The state must then
  // combine the id and hash from this answer with the secret it already had.
  stored["ozra"] = {{"enabled", true}, {"oauth2ClientId", "client-1"}, {"oauth2ClientSecretSha256", "abc"}};
  Store(stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("ozra"),
            (json{{{"oauth2_client_id", "client-1"},
                   {"oauth2_client_secret", "s3cr3t-value"},
                   {"oauth2_client_secret_sha256", "abc"}}}));
  // Without "enabled" the block is filled too; with "enabled" false it is empty.
  stored["ozra"].erase("enabled");
  Store(stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("ozra")[0]["oauth2_client_id"], "client-1");
  stored["ozra"]["enabled"] = false;
  Store(stored);
  // As scripted: the service leaves the false switch out.
  f.cloud->Script({.method = "backendServices.get"}, Answer::JSON(stored));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("ozra"), json::array());

  // An update that removes the block sends the disabled form; the secret
  // stays out of the update's debug line too.
  f.cloud->ClearRequests();
  // The last refresh left the block empty in the state, so configuring it again is a change and
  // the update has to enable it.
  ASSERT_TRUE(f.h->Apply(Config({{"ozra", {ozra}}, {"description", "x"}})));
  EXPECT_EQ(f.Sent("backendServices.update")["ozra"]["enabled"], true);
  EXPECT_TRUE(debug.log.Has("[DEBUG] Updating BackendService \"projects/p/global/backendServices/bs1\": "));
  ASSERT_TRUE(f.h->Apply(Config({{"description", "x"}})));
  EXPECT_EQ(f.Sent("backendServices.update")["ozra"],
            (json{{"enabled", false}, {"oauth2ClientId", ""}, {"oauth2ClientSecret", ""}}));
  EXPECT_EQ(debug.log.All().find("s3cr3t-value"), std::string::npos) << debug.log.All();
}

TEST_F(BackendServiceTest, SecurityPolicyIsSetAfterTheWriteThatChangesIt) {
  { auto st = f.h->Apply(Config({{"security_policy", "sp"}})); ASSERT_TRUE(st) << st.error().Message(); }
  // The create body carries the name as configured, while the separate call further down carries
  // the policy's relative path.
  EXPECT_EQ(f.Sent("backendServices.create")["securityPolicy"], "sp");
  auto calls = f.Calls("backendServices.setSecurityPolicy");
  // Stops the test here if the call was not made, since the next lines index the first element.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, "/compute/v1/projects/p/global/backendServices/bs1/setSecurityPolicy");
  EXPECT_EQ(json::parse(calls[0].body), (json{{"securityPolicy", "projects/p/global/securityPolicies/sp"}}));
  // Its operation is waited for before the read.
  auto methods = f.Methods();
  // The order of the requests is the point: the operation that the call started is polled directly
  // after it, and the read comes last, so the state reflects the policy already set.
  auto set = std::find(methods.begin(), methods.end(), "backendServices.setSecurityPolicy");
  ASSERT_NE(set, methods.end());
  EXPECT_EQ(*(set + 1), "operations.get");
  EXPECT_EQ(methods.back(), "backendServices.get");

  // The stored link equals the bare name: no change, no call.
  EXPECT_EQ(f.h->Get("security_policy"),
            torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p/global/securityPolicies/sp");
  // Clears the first apply's requests, so the counts below belong to an update that changes the
  // description alone.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Config({{"security_policy", "sp"}, {"description", "d"}})));
  EXPECT_EQ(f.Calls("backendServices.update").size(), 1u);
  EXPECT_TRUE(f.Calls("backendServices.setSecurityPolicy").empty());

  // The policy is gone from the configuration while the state still holds its link, which makes
  // this a real change. Leaving it out of the PUT is not enough here; the separate call has to
  // clear it.
  ASSERT_TRUE(f.h->Apply(Config({{"description", "d"}})));
  EXPECT_FALSE(f.Sent("backendServices.update").contains("securityPolicy")) << "a cleared policy is not in the PUT";
  calls = f.Calls("backendServices.setSecurityPolicy");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(json::parse(calls[0].body), json::object()) << "a cleared policy sends {}";
}

TEST_F(BackendServiceTest, UpdateIsOnePutOfTheWholeObjectWithTheFingerprint) {
  // The three switches are false on purpose. A cache key given with nothing but false values is
  // still sent in full, unlike log_config below, whose false and 0 leave no object to send.
  json cdn = {{"cache_key_policy",
               {{{"include_host", false}, {"include_protocol", false}, {"include_query_string", false}}}}};
  ASSERT_TRUE(f.h->Apply(Config({{"cdn_policy", {cdn}},
                                 {"log_config", {{{"enable", false}, {"sample_rate", 0}}}},
                                 {"connection_draining_timeout_sec", 0}})));
  json sent = f.Sent("backendServices.create");
  // Beyond the configured switches, the body has the two query string lists as empty arrays and
  // the default age of 3600.
  EXPECT_EQ(sent["cdnPolicy"],
            (json{{"cacheKeyPolicy",
                   {{"includeHost", false},
                    {"includeProtocol", false},
                    {"includeQueryString", false},
                    {"queryStringBlacklist", json::array()},
                    {"queryStringWhitelist", json::array()}}},
                  {"signedUrlCacheMaxAgeSec", 3600}}));
  EXPECT_FALSE(sent.contains("logConfig")) << "false and 0 send nothing";
  EXPECT_FALSE(sent.contains("connectionDraining"));
  EXPECT_FALSE(sent.contains("backends"));
  // Taken from the state before the next apply, because the update must send back the value that
  // was last read.
  const std::string fingerprint = f.h->Attr("fingerprint");
  ASSERT_FALSE(fingerprint.empty());
  auto settled = f.h->Plan(Config({{"cdn_policy", {cdn}},
                                   {"log_config", {{{"enable", false}, {"sample_rate", 0}}}},
                                   {"connection_draining_timeout_sec", 0}}));
  ASSERT_TRUE(settled);
  EXPECT_TRUE(settled->Empty()) << "a block of zeros answered as none stays as written";

  f.cloud->ClearRequests();
  // Repeats the configuration with a new description, so whatever else appears in the update is
  // there because the whole object is sent.
  ASSERT_TRUE(f.h->Apply(Config({{"cdn_policy", {cdn}},
                                 {"log_config", {{{"enable", false}, {"sample_rate", 0}}}},
                                 {"connection_draining_timeout_sec", 0},
                                 {"description", "new"}})));
  ASSERT_EQ(f.Calls("backendServices.update").size(), 1u);
  EXPECT_EQ(f.Calls("backendServices.update").at(0).http_method, "PUT");
  sent = f.Sent("backendServices.update");
  EXPECT_EQ(sent["fingerprint"], fingerprint);
  // Empty sets are handled by kind of request: a create leaves them out, while this PUT names them
  // as empty arrays.
  EXPECT_EQ(sent["customRequestHeaders"], json::array());
  EXPECT_EQ(sent["backends"], json::array());
  // The check as the service named it (its link), which the configured
  // path names too: that form is no change, so the state's goes out.
  ASSERT_EQ(sent["healthChecks"].size(), 1u);
  // The slash put before the path makes the match start at a path segment, while the host and base
  // path in front of it stay free.
  EXPECT_TRUE(sent["healthChecks"][0].get<std::string>().ends_with(std::string("/") + kHealthCheck))
      << sent["healthChecks"];
  EXPECT_EQ(sent["healthChecks"], f.h->Get("health_checks"));
  EXPECT_EQ(sent["name"], "bs1");
  EXPECT_EQ(sent["description"], "new");
  EXPECT_FALSE(sent.contains("connectionDraining"));
  // Five members are the three switches plus the two lists, so false and empty values survive the
  // update as they did the create.
  EXPECT_EQ(sent["cdnPolicy"]["cacheKeyPolicy"].size(), 5u);
  EXPECT_EQ(f.h->Attr("description"), "new");

  // A draining time-out changed to 0 sends no "connectionDraining" either.
  ASSERT_TRUE(f.h->Apply(Config({{"connection_draining_timeout_sec", 60}})));
  EXPECT_EQ(f.Sent("backendServices.update")["connectionDraining"], (json{{"drainingTimeoutSec", 60}}));
  ASSERT_TRUE(f.h->Apply(Config({{"connection_draining_timeout_sec", 0}})));
  EXPECT_FALSE(f.Sent("backendServices.update").contains("connectionDraining"));
}

// A CDN policy that names no cache key gets the service's own: that one
// is no change, while a configured key is still compared as written.
TEST_F(BackendServiceTest, TheServicesCacheKeyIsNoChangeOfAPolicyThatNamesNone) {
  // Sets an age and no cache key; the same configuration is planned against three different states
  // below.
  const json ageOnly = Config({{"enable_cdn", true}, {"cdn_policy", {{{"signed_url_cache_max_age_sec", 7200}}}}});
  ASSERT_TRUE(f.h->Apply(ageOnly));
  EXPECT_FALSE(f.Sent("backendServices.create")["cdnPolicy"].contains("cacheKeyPolicy"));
  json held = Stored();
  // Plays the service filling in its own key, with all three switches on.
  held["cdnPolicy"]["cacheKeyPolicy"] = {{"includeHost", true}, {"includeProtocol", true}, {"includeQueryString", true}};
  Store(held);
  ASSERT_TRUE(f.h->Refresh());
  // Makes sure the refresh really brought the service's key into the state. If it had not, the
  // empty plan that follows would prove nothing.
  ASSERT_EQ(f.h->Attr("cdn_policy.0.cache_key_policy.0.include_host"), "true");
  auto plan = f.h->Plan(ageOnly);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty()) << "the service's cache key planned away";

  // Differs from the key now held in include_host alone, true on the service against false here,
  // so one switch is enough to make a change.
  const json hostless = Config(
      {{"enable_cdn", true},
       {"cdn_policy",
        {{{"signed_url_cache_max_age_sec", 7200},
          {"cache_key_policy", {{{"include_host", false}, {"include_protocol", true}, {"include_query_string", true}}}}}}}});
  plan = f.h->Plan(hostless);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_FALSE(plan->Empty());
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(hostless));
  EXPECT_EQ(f.Sent("backendServices.update")["cdnPolicy"]["cacheKeyPolicy"]["includeHost"], false);
  EXPECT_TRUE(f.h->Plan(hostless)->Empty());

  // A key of the user's own, removed from the configuration, is a change:
  // the update leaves it out, and the service's own key is no change again.
  plan = f.h->Plan(ageOnly);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_FALSE(plan->Empty()) << "a removed key of the user's own left on the service";
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(ageOnly));
  ASSERT_EQ(f.Calls("backendServices.update").size(), 1u);
  EXPECT_FALSE(f.Sent("backendServices.update")["cdnPolicy"].contains("cacheKeyPolicy"));
  // Once the update has left the key out, the plan settles; otherwise every later run would show
  // the same change again.
  EXPECT_TRUE(f.h->Plan(ageOnly)->Empty());
}

// A signed-URL age of 0 is sent as configured, on a create and as a
// change from another age: left out, the service would keep its own.
TEST_F(BackendServiceTest, ASignedUrlAgeOfZeroIsSent) {
  // Builds the same policy for any age, so consecutive applies differ in that one number. A cache
  // key is named, which keeps the handling of unnamed keys out of this test.
  auto policy = [](int age) {
    return Config({{"enable_cdn", true},
                   {"cdn_policy",
                    {{{"signed_url_cache_max_age_sec", age},
                      {"cache_key_policy", {{{"include_host", true}, {"include_protocol", true}}}}}}}});
  };
  ASSERT_TRUE(f.h->Apply(policy(0)));
  EXPECT_EQ(f.Sent("backendServices.create")["cdnPolicy"]["signedUrlCacheMaxAgeSec"], 0);
  EXPECT_TRUE(f.h->Plan(policy(0))->Empty());
  // Moves to 60 so that the following 0 is a change in an update; the first 0 was part of the
  // create.
  ASSERT_TRUE(f.h->Apply(policy(60)));
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(policy(0)));
  EXPECT_EQ(f.Sent("backendServices.update")["cdnPolicy"]["signedUrlCacheMaxAgeSec"], 0);
  EXPECT_EQ(Stored()["cdnPolicy"]["signedUrlCacheMaxAgeSec"], 0);
  auto settled = f.h->Plan(policy(0));
  ASSERT_TRUE(settled) << settled.error().Message();
  // The message is evaluated only when the check fails, and the plan then has at least one
  // attribute, so begin() is never read on an empty plan.
  EXPECT_TRUE(settled->Empty()) << settled->attributes.begin()->first;
}

// The CDN is on only while the configuration turns it on: the service
// leaves false out and has no value of its own, so a configuration that
// drops the switch turns the CDN off (the whole object goes without it).
TEST_F(BackendServiceTest, ACdnLeftOutOfTheConfigurationIsTurnedOff) {
  ASSERT_TRUE(f.h->Apply(Config({{"enable_cdn", true}})));
  EXPECT_EQ(Stored()["enableCDN"], true);
  f.cloud->ClearRequests();
  auto plan = f.h->Plan(Config());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_FALSE(plan->Empty()) << "dropping the switch is a change";
  ASSERT_TRUE(f.h->Apply(Config()));
  ASSERT_EQ(f.Calls("backendServices.update").size(), 1u);
  EXPECT_FALSE(f.Sent("backendServices.update").contains("enableCDN"));
  // Reads a missing switch as false, so the check holds whether the service drops the key or keeps
  // it as false.
  EXPECT_FALSE(Stored().value("enableCDN", false));
  // Accepts both "false" and an absent attribute, as either means off.
  EXPECT_NE(f.h->Attr("enable_cdn"), "true");
  EXPECT_TRUE(f.h->Plan(Config())->Empty());
}

TEST_F(BackendServiceTest, ChangingTheSchemeReplacesTheService) {
  ASSERT_TRUE(f.h->Apply(Config()));
  EXPECT_EQ(f.Sent("backendServices.create")["loadBalancingScheme"], "EXTERNAL");
  const json internal = Config({{"load_balancing_scheme", "INTERNAL_SELF_MANAGED"}});
  auto plan = f.h->Plan(internal);
  ASSERT_TRUE(plan) << plan.error().Message();
  // The scheme must be the sole reason for replacement; another key listed here would mean that an
  // unrelated default had moved too.
  EXPECT_EQ(plan->RequiresNewKeys(), (std::vector<std::string>{"load_balancing_scheme"}));

  // Without this, the first create would still be on record beside the calls of the replacement.
  f.cloud->ClearRequests();
  auto applied = f.h->Apply(internal);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_TRUE(f.Calls("backendServices.update").empty()) << "the scheme cannot change in place";
  ASSERT_EQ(f.Calls("backendServices.delete").size(), 1u);
  EXPECT_EQ(f.Sent("backendServices.create")["loadBalancingScheme"], "INTERNAL_SELF_MANAGED");
  EXPECT_EQ(f.h->Get("load_balancing_scheme"), "INTERNAL_SELF_MANAGED");
}

TEST_F(BackendServiceTest, ReadConvertsIntegersLinksAndTextSets) {
  ASSERT_TRUE(f.h->Apply(Config()));
  // The kind of the expected state also picks the branch below: a number means that the refresh
  // succeeds with it, a text means that the refresh must fail.
  struct Case {
    json api;
    json state;
  };
  // Text that is a whole integer converts, so "300" gives 300. Fractions lose their decimals
  // towards zero: 2.9 gives 2 and -2.9 gives -2, not -3. The texts "12.5", "abc" and "" are passed
  // on unchanged and then refused by the integer field.
  const Case cases[] = {
      {"300", 300}, {300, 300}, {2.9, 2}, {-2.9, -2}, {"12.5", "12.5"}, {"abc", "abc"}, {"", ""},
  };
  json stored = Stored();
  for (const Case& c : cases) {
    stored["circuitBreakers"] = {{"maxRetries", c.api}};
    Store(stored);
    // As scripted: the service leaves an empty text out.
    f.cloud->Script({.method = "backendServices.get"}, Answer::JSON(stored));
    // A text that is no integer cannot be stored in an integer field.
    auto st = f.h->Refresh();
    if (c.state.is_number()) {
      ASSERT_TRUE(st) << c.api.dump() << ": " << st.error().Message();
      EXPECT_EQ(f.h->Get("circuit_breakers")[0]["max_retries"], c.state) << c.api.dump();
    } else {
      ASSERT_FALSE(st) << c.api.dump();
      // The error has to say which resource was being read, not just that a conversion failed.
      EXPECT_NE(st.error().Message().find("Error reading BackendService"), std::string::npos)
          << st.error().Message();
    }
  }
  // The loop ended on an empty text that makes the read fail, so it has to go before the remaining
  // conversions can be tested.
  stored.erase("circuitBreakers");
  // The null entry is dropped, and in the other link "beta" becomes "v1" while the host stays as
  // answered.
  stored["healthChecks"] = {"https://x/compute/beta/projects/p/global/healthChecks/hc1", nullptr};
  // Two entries go in and one comes out. The second also shows that a max_rate answered as the
  // text "50" is stored as the number 50.
  stored["backends"] = {json::object(),
                        {{"group", "https://x/compute/beta/projects/p/zones/z1/instanceGroups/g"},
                         {"balancingMode", "RATE"},
                         {"maxRate", "50"}}};
  stored["customRequestHeaders"] = {"X-A: 1"};
  stored["connectionDraining"] = json::object();
  Store(stored);
  // As scripted: the service answers no null entry nor empty object.
  f.cloud->Script({.method = "backendServices.get"}, Answer::JSON(stored));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("health_checks"), json::array({"https://x/compute/v1/projects/p/global/healthChecks/hc1"}));
  ASSERT_EQ(f.h->Get("backend").size(), 1u) << "an empty backend object is skipped";
  EXPECT_EQ(f.h->Get("backend")[0]["group"], "https://x/compute/v1/projects/p/zones/z1/instanceGroups/g");
  EXPECT_EQ(f.h->Get("backend")[0]["max_rate"], 50);
  EXPECT_EQ(f.h->Get("custom_request_headers"), json::array({"X-A: 1"}));
  // The 300 comes from the default applied at the start; the answer has no time-out to replace it
  // with.
  EXPECT_EQ(f.h->Get("connection_draining_timeout_sec"), 300) << "an empty draining object keeps the value";
}

TEST_F(BackendServiceTest, GoneObjectsImportAndMalformedAnswers) {
  ASSERT_TRUE(f.h->Apply(Config()));
  // An answer without content: the object is gone.
  f.cloud->Script({.method = "backendServices.get"}, {.status = 204});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());

  // Both forms name the project p1, and the id in the state is the long form in either case. The
  // bare name below has no project, so the provider's own, p, is used.
  for (const char* id : {"p1/bs1", "projects/p1/global/backendServices/bs1"}) {
    f.cloud->Put("compute/v1/projects/p1/global/backendServices/bs1", {{"name", "bs1"}});
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p1/global/backendServices/bs1");
    EXPECT_EQ(f.h->Attr("project"), "p1");
  }
  ASSERT_TRUE(f.h->Import("bs1"));
  EXPECT_EQ(f.h->State()->id, "projects/p/global/backendServices/bs1");
  // A value of the wrong kind must stop the read with an error that names its key, here a number
  // where text belongs and below a text where an object belongs.
  Store({{"name", "bs1"}, {"selfLink", 7}});
  auto bad = f.h->Refresh();
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find("\"selfLink\""), std::string::npos) << bad.error().Message();
  Store({{"name", "bs1"}, {"ozra", "on"}});
  bad = f.h->Refresh();
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find("\"ozra\""), std::string::npos) << bad.error().Message();

  // A delete answered 404 succeeds without a wait.
  Store({{"name", "bs1"}});
  // Restores a readable state, since the destroy needs an object it believes to exist.
  ASSERT_TRUE(f.h->Refresh());
  // Removes the object behind the provider's back, so the delete is what discovers that it is
  // gone.
  f.cloud->Remove(kBackendServiceObject);
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  // Compares the whole list, so a poll of an operation or a read after the delete would fail the
  // test.
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"backendServices.delete"}));
}

TEST_F(BackendServiceTest, PlanRefusesBadHealthChecksAndProtocols) {
  // Together with the next line this pins the count to exactly one health check: none is refused,
  // and so are two.
  EXPECT_FALSE(f.h->Plan({{"name", "bs1"}, {"health_checks", json::array()}}));
  EXPECT_FALSE(f.h->Plan(Config({{"health_checks", {kHealthCheck, "projects/p/global/healthChecks/hc2"}}})));
  // Protocol names are matched with their case, so "http" fails while "HTTP2" passes. An empty
  // text counts as not set.
  EXPECT_FALSE(f.h->Plan(Config({{"protocol", "http"}})));
  EXPECT_TRUE(f.h->Plan(Config({{"protocol", ""}})));
  EXPECT_TRUE(f.h->Plan(Config({{"protocol", "HTTP2"}})));
  // The check reaches values inside a block; again just the case of "rate" is wrong.
  EXPECT_FALSE(f.h->Plan(Config({{"backend", {Backend("g", {{"balancing_mode", "rate"}})}}})));
  // A name the read's path cannot hold would be created and then never
  // read: it is refused before any request.
  for (const char* name : {"a/b", "a?b", ".."}) {
    // A slash would add a path segment, a question mark would end the path and begin a query, and
    // ".." would step up to the parent.
    auto plan = f.h->Plan(Config({{"name", name}}));
    ASSERT_FALSE(plan) << name;
    EXPECT_NE(plan.error().What().find("invalid value for name: "), std::string::npos) << plan.error().What();
    EXPECT_FALSE(f.h->Apply(Config({{"name", name}}))) << name;
    EXPECT_FALSE(f.h->Exists()) << name;
  }
  // Covers the whole test: the accepted plans need no request either, as there is no object to
  // read yet.
  EXPECT_TRUE(f.cloud->Requests().empty());
}

}  // namespace
}  // namespace provider::lb_backends

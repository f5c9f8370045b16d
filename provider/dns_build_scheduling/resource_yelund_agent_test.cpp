/*
 * Runs the agent's resource descriptor through the provider engine against a fake service and
 * checks the POST bodies, the state and the plans that result. Each test calls Start() first,
 * which sets up the route and the harness in `f`. Since create and update are both POSTs to one
 * path, the tests tell them apart by their position in Posts(). Much of the checking concerns
 * values that are empty, sent but not read back, or gone from the service.
 */
#include "provider/dns_build_scheduling/resource_yelund_agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::dns_build_scheduling {
namespace {

using core::EngineFixture;
using ::testing::HasSubstr;
using nlohmann::json;

// The base path given in Start() followed by the descriptor's "projects/{{project}}/agent", with
// the project "p".
constexpr const char* kYelundAgentPath = "yelund/v2/projects/p/agent";

// The defaults are the three required fields, so a test names only what it adds or overrides.
json YelundAgentConfig(json extra = json::object()) {
  json c = {{"display_name", "helper"}, {"default_language_code", "en"}, {"time_zone", "Europe/Paris"}};
  c.update(extra);
  return c;
}

class YelundAgentTest : public ::testing::Test {
 protected:
  // The route adjustment has to be in place before `f.Start`, which is when the fake is set up.
  void Start(json settings = json::object()) {
    // The agent is created at its own path: the collection is the project,
    // so that a GET or DELETE of an agent that is not there answers 404.
    f.adjust_routes = [](torvane_testing::fakecloud::ResourceRoute& r) { r.collection = "yelund/v2/projects/{project}"; };
    ASSERT_TRUE(f.Start(kYelundAgent, {{"YelundBasePath", "yelund/v2/"}}, std::move(settings)));
  }
  // The bodies of the POSTs, in order.
  std::vector<json> Posts() const {
    // Requests of other methods are skipped before parsing. After one create and one update, index
    // 0 is the create's body and index 1 the update's.
    std::vector<json> out;
    for (const auto& r : f.cloud->Requests())
      if (r.http_method == "POST") out.push_back(json::parse(r.body));
    return out;
  }
  EngineFixture f;
};

TEST_F(YelundAgentTest, FalseAndZeroStayOutOfTheCreateAndAnUpdateThatTurnsThemOffSendsThem) {
  Start();
  const json on = YelundAgentConfig({{"enable_logging", true},
                                     {"classification_threshold", 0.4},
                                     {"tier", "TIER_STANDARD"},
                                     {"avatar_uri", "https://example.com/a.png"}});
  auto created = f.h->Apply(YelundAgentConfig({{"enable_logging", false}, {"classification_threshold", 0}}));
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(f.h->State()->id, "p");
  ASSERT_EQ(Posts().size(), 1u);
  // The comparison covers the whole body, so it also proves that `enableLogging` and
  // `classificationThreshold` are absent.
  EXPECT_EQ(Posts()[0], (json{{"displayName", "helper"}, {"defaultLanguageCode", "en"}, {"timeZone", "Europe/Paris"}}));

  ASSERT_TRUE(f.h->Apply(on));
  ASSERT_EQ(Posts().size(), 2u) << "the update is a POST to the same path";
  EXPECT_EQ(Posts()[1]["enableLogging"], true);
  EXPECT_EQ(Posts()[1]["tier"], "TIER_STANDARD");

  // The service reports its own tier and a stored copy of the image: the
  // tier is never read, the copy goes to its own field.
  json stored = *f.cloud->Resource(kYelundAgentPath);
  // These edits bypass the resource, so the refresh meets values that were never configured.
  stored["tier"] = "TIER_ENTERPRISE";
  stored["avatarUri"] = "https://store.example.com/a.png";
  f.cloud->Put(kYelundAgentPath, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("tier"), "TIER_STANDARD");
  EXPECT_EQ(f.h->Attr("avatar_uri"), "https://example.com/a.png");
  EXPECT_EQ(f.h->Attr("avatar_uri_backend"), "https://store.example.com/a.png");
  // The service now says TIER_ENTERPRISE while the configuration says TIER_STANDARD. The plan
  // stays empty because the tier in state is still the configured one.
  auto same = f.h->Plan(on);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->Empty());

  json off = on;
  off["enable_logging"] = false;
  off["classification_threshold"] = 0;
  ASSERT_TRUE(f.h->Apply(off));
  // The usual body leaves out false and 0, and the POST keeps what its body lacks, so logging
  // would stay on and the threshold at 0.4. The update encoder adds both members because they
  // changed and are now empty.
  EXPECT_EQ(Posts().back()["enableLogging"], false);
  EXPECT_EQ(Posts().back()["classificationThreshold"], 0.0);
  EXPECT_EQ(f.h->Attr("enable_logging"), "false");

  // The time zone is part of the update body, yet changing it still replaces the agent.
  auto moved = f.h->Plan(YelundAgentConfig({{"time_zone", "Europe/Oslo"}}));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew());
}

// The update is the create's POST again: every writable field that is not
// empty goes, the language and time zone too, whatever changed.
TEST_F(YelundAgentTest, AnUpdateSendsEveryWritableField) {
  Start();
  json config = YelundAgentConfig({{"supported_language_codes", {"fr", "de"}},
                                   {"description", "answers"},
                                   {"avatar_uri", "https://example.com/a.png"},
                                   {"enable_logging", true},
                                   {"match_mode", "MATCH_MODE_HYBRID"},
                                   {"classification_threshold", 0.4},
                                   {"api_version", "API_VERSION_V2"},
                                   {"tier", "TIER_STANDARD"}});
  ASSERT_TRUE(f.h->Apply(config));
  // Only the tier changes, so the other ten members expected below show that the body is not
  // limited to changed fields.
  config["tier"] = "TIER_ENTERPRISE";
  auto updated = f.h->Apply(config);
  ASSERT_TRUE(updated) << updated.error().Message();
  EXPECT_FALSE(updated->RequiresNew());
  ASSERT_EQ(Posts().size(), 2u);
  EXPECT_EQ(Posts()[1], (json{{"displayName", "helper"},
                              {"defaultLanguageCode", "en"},
                              {"supportedLanguageCodes", {"fr", "de"}},
                              {"timeZone", "Europe/Paris"},
                              {"description", "answers"},
                              {"avatarUri", "https://example.com/a.png"},
                              {"enableLogging", true},
                              {"matchMode", "MATCH_MODE_HYBRID"},
                              {"classificationThreshold", 0.4},
                              {"apiVersion", "API_VERSION_V2"},
                              {"tier", "TIER_ENTERPRISE"}}));
}

TEST_F(YelundAgentTest, EnumerationsAreCaseSensitiveAndAcceptEmpty) {
  Start();
  // The empty string is listed among the allowed values, so it passes like a named version.
  EXPECT_TRUE(f.h->Plan(YelundAgentConfig({{"api_version", ""}})));
  auto refused = f.h->Plan(YelundAgentConfig({{"api_version", "api_version_v1"}}));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), HasSubstr("api_version_v1"));
  // The limit is 500 characters; 501 is the first length refused, already at plan time.
  EXPECT_FALSE(f.h->Plan(YelundAgentConfig({{"description", std::string(501, 'x')}})));
}

TEST_F(YelundAgentTest, AnImportOfTheProjectOrOfTheAgentsPathGivesTheProject) {
  Start();
  // The provider's own project is the lower-case "p", so getting "P" proves that the value came
  // from the id. For "projects/P/agent" the anchored patterns must be tried first, or the loose
  // one would match "projects".
  for (const char* id : {"P", "projects/P/agent", "projects/P"}) {
    SCOPED_TRACE(id);
    f.cloud->Put("yelund/v2/projects/P/agent",
                 {{"displayName", "helper"}, {"defaultLanguageCode", "en"}, {"timeZone", "UTC"}});
    // A new harness for each id, so that no state from the previous import can satisfy the checks.
    auto h = f.Another();
    auto imported = h.Import(id);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(h.State()->id, "P");
    EXPECT_EQ(h.Attr("project"), "P");
    EXPECT_EQ(h.Attr("display_name"), "helper");
  }
}

TEST_F(YelundAgentTest, GoneOnReadOrDeleteIsNoError) {
  Start();
  ASSERT_TRUE(f.h->Apply(YelundAgentConfig()));
  // The refresh below clears the state, and a destroy needs one to act on. The saved copy is put
  // back so that the delete really is sent for an agent that no longer exists.
  auto stale = f.h->State();
  f.cloud->Remove(kYelundAgentPath);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
  f.h->SetState(stale);
  auto destroyed = f.h->Destroy();
  EXPECT_TRUE(destroyed) << destroyed.error().Message();
}

}  // namespace
}  // namespace provider::dns_build_scheduling

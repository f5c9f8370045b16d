/*
 * Runs the intent's descriptor through the engine against a fake cloud and checks both sides: the
 * requests the cloud recorded and the state and plans the engine made. Each test calls Start
 * first, which gives the fixture its descriptor, base path and settings. Some tests then plant or
 * script the service's answers, to show what the read makes of members that are missing, oddly
 * typed or empty. Others apply a configuration and plan it again, where an empty plan means the
 * values have settled.
 */
#include "provider/dns_build_scheduling/resource_yelund_intent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::dns_build_scheduling {
namespace {

using core::EngineFixture;
using ::testing::HasSubstr;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

// The smallest valid configuration, as display_name is the one required field. Members of extra
// are added on top and replace a default of the same key.
json YelundIntentConfig(json extra = json::object()) {
  json c = {{"display_name", "greet"}};
  c.update(extra);
  return c;
}

// Lists the keys a plan would change, so that a failed check for an empty plan says which fields
// did not settle.
std::string Changed(const platform::vz::InstanceDiff& diff) {
  std::string out;
  for (const auto& [key, change] : diff.attributes) out += key + " ";
  return out;
}

class YelundIntentTest : public ::testing::Test {
 protected:
  void Start(json settings = json::object()) {
    ASSERT_TRUE(f.Start(kYelundIntent, {{"YelundBasePath", "yelund/v2/"}}, std::move(settings)));
  }
  // Returns copies of the requests with this method since the fake's log began, in the log's
  // order. Setup requests of the same method would count too, so tests that check the size rely on
  // having made just one.
  std::vector<torvane_testing::fakecloud::Recorded> Sent(const char* http_method) const {
    std::vector<torvane_testing::fakecloud::Recorded> out;
    for (const auto& r : f.cloud->Requests())
      if (r.http_method == http_method) out.push_back(r);
    return out;
  }
  EngineFixture f;
};

TEST_F(YelundIntentTest, TheServiceNamesTheIntentAndAnUpdatePatchesWithoutTheParent) {
  Start();
  const json config = YelundIntentConfig({{"is_fallback", true},
                                          {"parent_followup_intent_name", "projects/p/agent/intents/root"},
                                          {"events", {"WELCOME"}}});
  auto created = f.h->Apply(config);
  ASSERT_TRUE(created) << created.error().Message();
  auto posts = Sent("POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/yelund/v2/projects/p/agent/intents/");
  const json body = json::parse(posts[0].body);
  EXPECT_EQ(body["parentFollowupIntentName"], "projects/p/agent/intents/root");
  EXPECT_EQ(body["isFallback"], true);
  // The service makes up the last segment, so the test reads the name back and builds later paths
  // from it.
  const std::string name = f.h->Attr("name");
  EXPECT_THAT(name, ::testing::StartsWith("projects/p/agent/intents/"));
  EXPECT_EQ(f.h->State()->id, name);
  // Planning the same configuration again must find nothing to change, which shows that the create
  // and its read stored what was configured.
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  json off = config;
  off["is_fallback"] = false;
  auto updated = f.h->Apply(off);
  ASSERT_TRUE(updated) << updated.error().Message();
  auto patches = Sent("PATCH");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].path, "/yelund/v2/" + name);
  const json patch = json::parse(patches[0].body);
  EXPECT_EQ(patch["isFallback"], false) << "the PATCH keeps what it lacks: a switch turned off goes as false";
  // The parent is still in the configuration here, unchanged. It is left out of the body because
  // it is sent on create only.
  EXPECT_FALSE(patch.contains("parentFollowupIntentName"));
  EXPECT_EQ(f.h->Attr("is_fallback"), "false");

  // This configuration also drops is_fallback and events, but the parent is the field marked
  // ForceNew, so its change is what calls for a new intent.
  auto moved = f.h->Plan(YelundIntentConfig({{"parent_followup_intent_name", "projects/p/agent/intents/other"}}));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew());
}

TEST_F(YelundIntentTest, TheReadConvertsPriorityAndSkipsEmptyFollowups) {
  Start();
  ASSERT_TRUE(f.h->Apply(YelundIntentConfig()));
  const std::string path = "yelund/v2/" + f.h->Attr("name");
  // Fractions are cut toward zero, so -1.9 gives -1 and not -2. The null case stands for an answer
  // without the member, which reads as an empty attribute.
  const struct {
    json priority;
    std::string want;
  } cases[] = {{"500000", "500000"}, {1.9, "1"}, {-1.9, "-1"}, {nullptr, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.priority.dump());
    // Edits a copy of the stored intent and puts it back whole, so the name and the other members
    // stay as the create left them.
    json stored = *f.cloud->Resource(path);
    stored["priority"] = c.priority;
    if (c.priority.is_null()) stored.erase("priority");
    // Two entries go in and one comes out: the empty object is dropped, and the real followup
    // moves up to index 0.
    stored["followupIntentInfo"] = {json::object(), {{"followupIntentName", "projects/p/agent/intents/f1"}}};
    f.cloud->Put(path, stored);
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Attr("priority"), c.want);
    EXPECT_EQ(f.h->Attr("followup_intent_info.#"), "1");
    EXPECT_EQ(f.h->Attr("followup_intent_info.0.followup_intent_name"), "projects/p/agent/intents/f1");
  }
}

// A priority of 0 is not sent and the service uses its normal one,
// 500000: the plan refuses it; a negative one (an ignored intent) goes.
TEST_F(YelundIntentTest, APriorityOfZeroIsRefused) {
  Start();
  auto zero = f.h->Plan(YelundIntentConfig({{"priority", 0}}));
  ASSERT_FALSE(zero);
  EXPECT_THAT(zero.error().Message(), ::testing::HasSubstr("expected priority to be other than 0 (the service's normal "
                                                           "priority is 500000), got 0"));
  auto ignored = f.h->Plan(YelundIntentConfig({{"priority", -1}}));
  EXPECT_TRUE(ignored) << ignored.error().Message();
}

TEST_F(YelundIntentTest, ACreateAnsweredWithoutANameRecordsNothing) {
  Start();
  // Replaces the answer to the create with one that lacks the name. The id is made from the name,
  // so without it there is nothing to record the intent under.
  f.cloud->Script({.http_method = "POST"}, Answer::JSON({{"displayName", "greet"}}));
  auto created = f.h->Apply(YelundIntentConfig());
  ASSERT_FALSE(created);
  EXPECT_THAT(created.error().Message(),
              HasSubstr("Create response didn't contain critical fields. Create may not have succeeded."));
  EXPECT_FALSE(f.h->Exists());
}

// The service leaves switches that are off out of its answer; configured
// off, they plan nothing, neither after the create nor after an import.
TEST_F(YelundIntentTest, SwitchesConfiguredOffSettle) {
  Start();
  const json off = YelundIntentConfig({{"is_fallback", false}, {"ml_disabled", false}, {"reset_contexts", false}});
  ASSERT_TRUE(f.h->Apply(off));
  // On a create, a false switch is left out of the body. The update in the first test differs:
  // there a switch going from true to false is sent as false.
  const json sent = nlohmann::json::parse(Sent("POST").at(0).body);
  for (const char* member : {"isFallback", "mlDisabled", "resetContexts"})
    EXPECT_FALSE(sent.contains(member)) << member;
  auto again = f.h->Plan(off);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << Changed(*again);

  // A second harness imports the intent with no earlier state. Its false can therefore only come
  // from the read filling in the missing switch, not from a value kept since the create.
  auto imported = f.Another();
  ASSERT_TRUE(imported.Import(f.h->State()->id));
  EXPECT_EQ(imported.Attr("is_fallback"), "false");
  auto after = imported.Plan(off);
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_TRUE(after->Empty()) << Changed(*after);
}

TEST_F(YelundIntentTest, AnImportTakesTheProjectFromTheName) {
  Start();
  // The capital P matters: without a configured project the tests' requests go to "projects/p", so
  // reading back "P" proves the project came from the imported name.
  f.cloud->Put("yelund/v2/projects/P/agent/intents/i1",
               {{"name", "projects/P/agent/intents/i1"}, {"displayName", "greet"}});
  ASSERT_TRUE(f.h->Import("projects/P/agent/intents/i1"));
  EXPECT_EQ(f.h->State()->id, "projects/P/agent/intents/i1");
  EXPECT_EQ(f.h->Attr("project"), "P");
  EXPECT_EQ(f.h->Attr("display_name"), "greet");

  auto h = f.Another();
  // With no slash the name splits into a single part, so there is no second segment to take and
  // the import fails.
  auto bare = h.Import("i1");
  ASSERT_FALSE(bare);
  EXPECT_THAT(bare.error().Message(), HasSubstr("Could not split project from name: i1"));
}

}  // namespace
}  // namespace provider::dns_build_scheduling

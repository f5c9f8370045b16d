/*
 * Runs a folder's whole-policy resource through plan, apply, refresh and destroy against a fake
 * cloud, and calls its importer directly. The cases that go through the harness apply a document
 * and then look at the state it holds or at the policy calls the cloud recorded. Answers scripted
 * for a method stand in for the cloud's own, which is how failures are produced.
 */
#include "provider/access/resource_iam_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "provider/access/access_test_support.h"
#include "platform/vz/resource_data.h"
#include "provider/core/mutexkv.h"

namespace provider::access {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
namespace api = core::api;

class WholePolicyTest : public AccessTest {
 protected:
  void SetUp() override {
    StartCloud({&api::ResourceManagerV2beta1::Service()});
    ServePolicies("folders.getIamPolicy", "folders.setIamPolicy");
    Configure("zentara_folder_iam_policy");
  }
  json Cfg(const std::string& policyData) const { return {{"folder", "123"}, {"policy_data", policyData}}; }
  json LastWrite() const { return json::parse(Calls("folders.setIamPolicy").back().body); }
};

const char* kTwoMembers = R"({"bindings":[{"role":"roles/viewer","members":["user:a@x","user:b@x"]}]})";

TEST_F(WholePolicyTest, DocumentsThatDifferInOrderOrCasePlanNothing) {
  ASSERT_TRUE(harness->Apply(Cfg(kTwoMembers)));
  EXPECT_EQ(harness->State()->id, "folders/123");
  EXPECT_EQ(harness->Attr("etag"), "e1");
  EXPECT_EQ(json::parse(harness->Attr("policy_data")), json::parse(kTwoMembers));
  struct Case {
    const char* name;
    std::string doc;
    bool changes;
  };
  // Every row is planned against the state left by the first apply. The etag row names "e1", the
  // very etag the state holds, and still plans a change: the applied document had none. A version
  // alone plans nothing.
  const Case cases[] = {
      {"member order and case", R"({"bindings":[{"role":"roles/viewer","members":["user:B@x","user:a@x"]}]})", false},
      {"an unknown key", R"({"bindings":[{"role":"roles/viewer","members":["user:a@x","user:b@x"]}],"x":1})", false},
      {"an etag", R"({"etag":"e1","bindings":[{"role":"roles/viewer","members":["user:a@x","user:b@x"]}]})", true},
      {"a version", R"({"version":3,"bindings":[{"role":"roles/viewer","members":["user:a@x","user:b@x"]}]})", false},
      {"another member", R"({"bindings":[{"role":"roles/viewer","members":["user:a@x"]}]})", true},
  };
  for (const Case& c : cases) {
    auto plan = harness->Plan(Cfg(c.doc));
    ASSERT_TRUE(plan) << c.name;
    EXPECT_EQ(!plan->Empty(), c.changes) << c.name;
  }
  auto invalid = harness->Plan(Cfg("{not json"));
  ASSERT_FALSE(invalid);
  EXPECT_THAT(invalid.error().What(), HasSubstr("Could not unmarshal policy data {not json:\n"));
}

// A document with a version (the form a conditional policy takes) settles:
// once written, no plan and no write follow, whatever version the service
// answers for it.
TEST_F(WholePolicyTest, ADocumentWithAVersionAndAConditionSettles) {
  // The second piece needs the x delimiter: the expression ends in a parenthesis and a quote,
  // which would close a plain raw string early.
  const std::string conditional =
      R"({"bindings":[{"role":"roles/viewer","members":["user:ann@example.com"],)"
      R"x("condition":{"title":"expires","description":"","expression":"request.time < timestamp('2030-01-01T00:00:00Z')"}}]})x";
  for (const char* version : {"3", "1"}) {
    for (int answered : {3, 1}) {
      SCOPED_TRACE(std::string("version ") + version + ", answered " + std::to_string(answered));
      SetUp();
      // substr(1) drops the opening brace, so version "3" gives {"version":3,"bindings":[...]}.
      const std::string doc = std::string(R"({"version":)") + version + "," + conditional.substr(1);
      ASSERT_TRUE(harness->Apply(Cfg(doc)));
      // Rewrites the version behind the harness's back, so the refresh can read another number
      // than the document names, such as 3 for a document of version 1.
      json held = cloud->Resource("iam/folders/123").value();
      held["version"] = answered;
      cloud->Put("iam/folders/123", held);
      ASSERT_TRUE(harness->Refresh());
      auto plan = harness->Plan(Cfg(doc));
      ASSERT_TRUE(plan);
      EXPECT_TRUE(plan->Empty());
      cloud->ClearRequests();
      ASSERT_TRUE(harness->Apply(Cfg(doc)));
      EXPECT_TRUE(Calls("folders.setIamPolicy").empty());
    }
  }
}

TEST_F(WholePolicyTest, WritesAlwaysSendVersionThreeAndTheDocumentsOwnEtag) {
  ASSERT_TRUE(harness->Apply(Cfg(R"({"version":1,"bindings":[{"role":"roles/viewer","members":["user:a@x"]}]})")));
  EXPECT_EQ(LastWrite()["policy"]["version"], 3);
  EXPECT_FALSE(LastWrite()["policy"].contains("etag"));
  EXPECT_EQ(LastWrite()["updateMask"], "bindings,etag,auditConfigs");
  // An update writes again; nothing is read first.
  cloud->ClearRequests();
  ASSERT_TRUE(harness->Apply(Cfg(kTwoMembers)));
  ASSERT_EQ(Calls("folders.setIamPolicy").size(), 1u);
  // Only the front request is checked: a read ahead of the write would fail this, one after it
  // would not.
  EXPECT_EQ(cloud->Requests().front().method, "folders.setIamPolicy");
}

TEST_F(WholePolicyTest, DeleteEmptiesThePolicyWithTheStoredEtagAndAVanishedObjectIsGone) {
  ASSERT_TRUE(harness->Apply(Cfg(kTwoMembers)));
  ASSERT_EQ(harness->Attr("etag"), "e1");
  ASSERT_TRUE(harness->Destroy());
  // The mask names bindings while the policy carries none, which is what clears them.
  EXPECT_EQ(LastWrite(), (json{{"policy", {{"etag", "e1"}, {"version", 3}}}, {"updateMask", "bindings,etag,auditConfigs"}}));
  EXPECT_FALSE(StoredPolicy("folders/123").contains("bindings"));

  ASSERT_TRUE(harness->Apply(Cfg(kTwoMembers)));
  // Scripted after the apply, since the apply's own write would otherwise take the error. A 404
  // counts as deleted.
  cloud->Script({.method = "folders.setIamPolicy"}, Answer::Error(404, "Folder not found.", "notFound"));
  Status st = harness->Destroy();
  EXPECT_TRUE(st) << st.error().What();
  EXPECT_FALSE(harness->Exists());

  ASSERT_TRUE(harness->Apply(Cfg(kTwoMembers)));
  cloud->Script({.method = "folders.setIamPolicy"}, Answer::Error(403, "Denied.", "forbidden"));
  st = harness->Destroy();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().What(), HasSubstr("Error setting IAM policy for folder \"folders/123\": "));
  // A refused delete keeps the object in state, so a later destroy can try again.
  EXPECT_TRUE(harness->Exists());
}

TEST_F(WholePolicyTest, WritesWaitForTheObjectsLock) {
  std::optional<core::MutexKVLock> held;
  // The key must match the one the resource locks, or the apply would not wait.
  held.emplace(core::mutexKV, "iam-folder-folders/123");
  std::atomic<bool> done{false};
  std::thread apply([&] {
    EXPECT_TRUE(harness->Apply(Cfg(kTwoMembers)));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  EXPECT_TRUE(Calls("folders.setIamPolicy").empty());
  // Has to come before the join, which would otherwise wait for an apply that is itself waiting
  // for this lock.
  held.reset();
  apply.join();
  EXPECT_EQ(Calls("folders.setIamPolicy").size(), 1u);
}

TEST_F(WholePolicyTest, RateLimitedReadsGiveUpAfterTenMinutes) {
  ASSERT_TRUE(harness->Apply(Cfg(kTwoMembers)));
  // The error is repeated so many times that the retries reach their time limit before the answers
  // run out.
  cloud->Script({.method = "folders.getIamPolicy"}, Answer::Error(429, "Quota exceeded.", "rateLimitExceeded"), 100000);
  platform::TimePoint start = clock.Now();
  Status st = harness->Refresh();
  ASSERT_FALSE(st);
  // The description is quoted twice, so the message itself holds backslashes before the inner
  // quotes.
  EXPECT_THAT(st.error().What(), HasSubstr("Error reading Resource \"folder \\\"folders/123\\\"\" with IAM Policy: "));
  EXPECT_THAT(st.error().What(), HasSubstr("Quota exceeded."));
  EXPECT_GE(clock.Now() - start, std::chrono::minutes(10));
  EXPECT_LE(clock.Now() - start, std::chrono::minutes(11));
}

TEST_F(WholePolicyTest, ImportWithoutAParserIsRefused) {
  // With a null parser the importer is still there to be called; the refusal comes from the call.
  auto r = ResourceIamPolicy({}, TargetUpdaterFunc(*FindIamTarget("Folder")), nullptr);
  platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(&r->schema, json::object(), r.get());
  d.SetId("folders/1");
  Status st = r->importer(d, platform::vz::Meta(config));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "Import not supported for this IAM resource.");
}

}  // namespace
}  // namespace provider::access

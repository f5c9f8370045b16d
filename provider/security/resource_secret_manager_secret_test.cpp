#include "provider/security/resource_secret_manager_secret.h"

#include <gtest/gtest.h>

#include "provider/security/kms_test_support.h"

namespace provider::security {
namespace {

using namespace kmstest;

json Secret(const json& replication, const json& extra = json::object()) {
  json c = {{"secret_id", "s"}, {"replication", json::array({replication})}};
  c.update(extra);
  return c;
}

TEST(SecretManagerSecret, ReplicationBodiesAndTheirReadBack) {
  struct Case {
    json replication;
    json sent;
  };
  const Case cases[] = {
      {{{"automatic", true}}, J(R"({"automatic": {}})")},
      {{{"user_managed", {{{"replicas", {{{"location", "a"}}, {{"location", "b"}}}}}}}},
       J(R"({"userManaged": {"replicas": [{"location": "a"}, {"location": "b"}]}})")},
  };
  for (const Case& c : cases) {
    EngineFixture f;
    ASSERT_TRUE(StartKms(f, kSecretManagerSecret));
    ASSERT_TRUE(f.h->Apply(Secret(c.replication, {{"labels", {{"team", "a"}}}}))) << c.replication;
    auto posts = Requests(f, "POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path, "/v1/projects/p/secrets");
    EXPECT_EQ(core::Query(posts[0], "secretId"), "s");
    EXPECT_EQ(Body(posts[0]), (json{{"labels", {{"team", "a"}}}, {"replication", c.sent}}));
    EXPECT_EQ(f.h->State()->id, "projects/p/secrets/s");
    EXPECT_EQ(f.h->Attr("name"), "projects/p/secrets/s");
    auto plan = f.h->Plan(Secret(c.replication, {{"labels", {{"team", "a"}}}}));
    ASSERT_TRUE(plan) << Message(plan);
    EXPECT_TRUE(plan->Empty()) << c.replication;
  }
}

TEST(SecretManagerSecret, ExactlyOneReplicationKind) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kSecretManagerSecret));
  for (json replication : {json{{"automatic", true}, {"user_managed", {{{"replicas", {{{"location", "a"}}}}}}}},
                           json::object()}) {
    auto plan = f.h->Plan(Secret(replication));
    EXPECT_FALSE(plan) << replication;
  }
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST(SecretManagerSecret, ReadingReplicationAnswers) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kSecretManagerSecret));
  struct Case {
    json replication;
    bool automatic;
    int replicas;  // -1: no user_managed block
  };
  const Case cases[] = {
      {J(R"({"automatic": {"anything": 1}})"), true, -1},
      {J(R"({"userManaged": {"replicas": [{"location": "a"}, {}, {"location": "b"}]}})"), false, 2},
  };
  for (const Case& c : cases) {
    f.cloud->Put("v1/projects/p/secrets/s", {{"name", "projects/p/secrets/s"}, {"replication", c.replication}});
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import("s"));
    EXPECT_EQ(f.h->Get("replication")[0]["automatic"], c.automatic) << c.replication;
    if (c.replicas < 0) {
      EXPECT_TRUE(f.h->Get("replication")[0]["user_managed"].empty()) << f.h->Get("replication");
    } else {
      EXPECT_EQ(f.h->Get("replication")[0]["user_managed"][0]["replicas"].size(), size_t(c.replicas));
      EXPECT_EQ(f.h->Get("replication")[0]["user_managed"][0]["replicas"][1]["location"], "b");
    }
  }
}

TEST(SecretManagerSecret, LabelsChangeInPlaceAndTheRestReplaces) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kSecretManagerSecret));
  const json automatic = {{"automatic", true}};
  ASSERT_TRUE(f.h->Apply(Secret(automatic, {{"labels", {{"team", "a"}}}})));
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Secret(automatic)));
  EXPECT_EQ(Trace(f).front(), "PATCH /v1/projects/p/secrets/s?updateMask=labels");
  EXPECT_EQ(Body(f.cloud->Requests().front()), json::object());
  EXPECT_TRUE(f.h->Get("labels").empty()) << f.h->Get("labels");
  for (json change : {Secret(automatic, {{"secret_id", "t"}}), Secret({{"user_managed", {{{"replicas", {{{"location", "a"}}}}}}}}),
                      Secret(automatic, {{"project", "q"}})}) {
    auto plan = f.h->Plan(change);
    ASSERT_TRUE(plan) << Message(plan);
    EXPECT_TRUE(plan->RequiresNew()) << change;
  }
}

TEST(SecretManagerSecret, ImportFormsAgreeAndAGoneSecretIsDeleted) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kSecretManagerSecret));
  ASSERT_TRUE(f.h->Apply(Secret({{"automatic", true}})));
  for (const char* id : {"s", "p/s", "projects/p/secrets/s"}) {
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p/secrets/s") << id;
    EXPECT_EQ(f.h->Attr("secret_id"), "s") << id;
    EXPECT_EQ(f.h->Attr("project"), "p") << id;
  }
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(Trace(f), (Strings{"DELETE /v1/projects/p/secrets/s"}));
  // Destroying it again meets a 404: deleted all the same.
  f.h->SetState(platform::vz::InstanceState{.id = "projects/p/secrets/s",
                                            .attributes = {{"id", "projects/p/secrets/s"}, {"secret_id", "s"}, {"project", "p"}},
                                            .meta = {}});
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
}

}  // namespace
}  // namespace provider::security

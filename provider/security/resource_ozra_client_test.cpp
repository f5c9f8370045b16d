#include "provider/security/resource_ozra_client.h"

#include <gtest/gtest.h>

#include "provider/security/security_test_support.h"

namespace provider::security {
namespace {

using namespace acmtest;
using torvane_testing::fakecloud::Match;

// The service holds the brand the clients are made in (the plan of a
// create reads it).
::testing::AssertionResult StartClient(EngineFixture& f) {
  auto started = f.Start(kOzraClient, {{"OzraBasePath", "v1/"}});
  if (started) f.PutParent("v1/projects/1/brands/1", {{"name", "projects/1/brands/1"}});
  return started;
}

const json kClient = J(R"({"brand": "projects/1/brands/1", "display_name": "web"})");
constexpr const char* kSecret = "client-secret-7731";

TEST(OzraClient, TheServerNamesTheClientAndTheSecretStaysHidden) {
  core::DebugLog debug;
  EngineFixture f;
  ASSERT_TRUE(StartClient(f));
  const json made = {{"name", "projects/1/brands/1/ozraClients/abc"}, {"displayName", "web"}, {"secret", kSecret}};
  f.cloud->Script(Match{.http_method = "POST"}, Answer::JSON(made));
  f.cloud->Put("v1/projects/1/brands/1/ozraClients/abc", made);
  ASSERT_TRUE(f.h->Apply(kClient));
  ASSERT_TRUE(f.h->Exists()) << ::testing::PrintToString(Trace(f));
  EXPECT_EQ(Requests(f, "POST").at(0).path, "/v1/projects/1/brands/1/ozraClients");
  EXPECT_EQ(Body(Requests(f, "POST").at(0)), J(R"({"displayName": "web"})"));
  EXPECT_EQ(f.h->Attr("client_id"), "abc");
  EXPECT_EQ(f.h->State()->id, "projects/1/brands/1/ozraClients/abc");
  EXPECT_EQ(f.h->Attr("secret"), kSecret);
  EXPECT_TRUE(f.h->resource().schema.at("secret").sensitive);
  EXPECT_TRUE(debug.log.Has("Finished creating Client"));
  EXPECT_FALSE(debug.log.Has(kSecret));
  EXPECT_TRUE(f.h->Plan(kClient)->Empty());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(Trace(f), Strings{"DELETE /v1/projects/1/brands/1/ozraClients/abc"});
  EXPECT_FALSE(debug.log.Has(kSecret));
}

// The brand goes into the URLs as written: any text but a brand's name
// would send the requests to another path, so the plan refuses it.
TEST(OzraClient, ABrandOtherThanABrandsNameIsRefusedAtPlan) {
  EngineFixture f;
  ASSERT_TRUE(StartClient(f));
  for (const char* brand : {"1/1", "https://ozra.zentaraapis.com/v1/projects/1/brands/1", "brands/1",
                            "projects/1/brands/1/ozraClients", "projects/1/brands/"}) {
    json config = kClient;
    config["brand"] = brand;
    auto plan = f.h->Plan(config);
    ASSERT_FALSE(plan) << brand;
    EXPECT_NE(Message(plan).find("doesn't match regexp"), std::string::npos) << Message(plan);
  }
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST(OzraClient, ACreateAnsweredWithoutANameKeepsNoId) {
  EngineFixture f;
  ASSERT_TRUE(StartClient(f));
  f.cloud->Script(Match{.http_method = "POST"}, Answer::JSON({{"displayName", "web"}}));
  auto applied = f.h->Apply(kClient);
  EXPECT_EQ(Message(applied), "Create response didn't contain critical fields. Create may not have succeeded.");
  EXPECT_FALSE(f.h->Exists());
  EXPECT_EQ(Trace(f), (Strings{"GET /v1/projects/1/brands/1", "POST /v1/projects/1/brands/1/ozraClients"}))
      << "the brand read by the plan; no client read";
}

// The plan reads the brand a client is made in: a move to a brand the
// service does not hold is refused there, and the live client is kept.
TEST(OzraClient, AMoveToABrandThatIsNotThereIsRefusedByThePlan) {
  EngineFixture f;
  ASSERT_TRUE(StartClient(f));
  const json made = {{"name", "projects/1/brands/1/ozraClients/abc"}, {"displayName", "web"}};
  f.cloud->Script(Match{.http_method = "POST"}, Answer::JSON(made));
  f.cloud->Put("v1/projects/1/brands/1/ozraClients/abc", made);
  ASSERT_TRUE(f.h->Apply(kClient));
  json moved = kClient;
  moved["brand"] = "projects/1/brands/2";
  f.cloud->ClearRequests();
  auto plan = f.h->Plan(moved);
  ASSERT_FALSE(plan);
  EXPECT_TRUE(Message(plan).starts_with("Error creating Client: its parent \"")) << Message(plan);
  EXPECT_NE(Message(plan).find("/v1/projects/1/brands/2\" does not exist"), std::string::npos) << Message(plan);
  EXPECT_EQ(Trace(f), Strings{"GET /v1/projects/1/brands/2"});
  EXPECT_FALSE(f.h->Apply(moved));
  EXPECT_TRUE(f.cloud->Resource("v1/projects/1/brands/1/ozraClients/abc")) << "the live client is kept";
}

TEST(OzraClient, ImportWantsSixSegments) {
  EngineFixture f;
  ASSERT_TRUE(StartClient(f));
  f.cloud->Put("v1/projects/1/brands/2/ozraClients/abc",
               J(R"({"name": "projects/1/brands/2/ozraClients/abc", "displayName": "web", "secret": "s"})"));
  ASSERT_TRUE(f.h->Import("projects/1/brands/2/ozraClients/abc"));
  EXPECT_EQ(f.h->Attr("brand"), "projects/1/brands/2");
  EXPECT_EQ(f.h->Attr("client_id"), "abc");
  EXPECT_EQ(f.h->Attr("display_name"), "web");
  for (const char* text : {"projects/1/brands/2/ozraClients", "projects/1/brands/2/ozraClients/abc/x"}) {
    f.h->SetState(std::nullopt);
    EXPECT_EQ(Message(f.h->Import(text)),
              std::string("Saw ") + text +
                  " when the name is expected to have shape "
                  "projects/{{project_number}}/brands/{{brand_id}}/ozraClients/{{client_id}}");
  }
}

}  // namespace
}  // namespace provider::security

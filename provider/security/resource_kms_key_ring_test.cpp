/*
 * Checks the key ring's life in the state: create, import, refresh and a destroy that sends
 * nothing. The fake cloud supplies the answers, and the tests compare the recorded requests, the
 * stored fields and the log.
 */
#include "provider/security/resource_kms_key_ring.h"

#include <gtest/gtest.h>

#include "provider/security/kms_test_support.h"

namespace provider::security {
namespace {

using namespace kmstest;

TEST(KMSKeyRing, CreateSendsNoBodyAndKeepsTheShortName) {
  core::DebugLog debug;
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kKMSKeyRing, {{"user_project_override", true}}));
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "k", "location": "l"})")));
  auto posts = Requests(f, "POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/v1/projects/p/locations/l/keyRings");
  EXPECT_EQ(core::Query(posts[0], "keyRingId"), "k");
  EXPECT_EQ(posts[0].body, "");
  EXPECT_EQ(UserProject(posts[0]), "p");
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/l/keyRings/k");
  EXPECT_EQ(f.h->Attr("name"), "k");
  EXPECT_EQ(f.h->Attr("self_link"), "projects/p/locations/l/keyRings/k");
  EXPECT_EQ(f.h->Attr("location"), "l");
  EXPECT_EQ(f.h->Attr("project"), "p");
  // Planning the same configuration again must find no change. Name and location are only sent in
  // URLs, so this fails if the read after the create loses them or overwrites the short name with
  // the full one.
  auto plan = f.h->Plan(J(R"({"name": "k", "location": "l"})"));
  ASSERT_TRUE(plan) << Message(plan);
  EXPECT_TRUE(plan->Empty());

  f.cloud->ClearRequests();
  // Copied before the destroy, because the log check below needs the id after the state has gone.
  const std::string id = f.h->State()->id;
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(f.cloud->Requests().empty());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_TRUE(debug.log.Has("[WARNING] KMS KeyRing resources cannot be deleted from VELT. The resource " + id +
                            " will be removed from Varozudaz state, but will still be present on the server."));
}

TEST(KMSKeyRing, EveryImportFormGivesTheFullId) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kKMSKeyRing));
  // The same ring exists in both projects, so an import that picked the wrong project would still
  // succeed and be caught only by the id comparison.
  for (const char* project : {"p", "other"}) {
    const std::string full = std::string("projects/") + project + "/locations/l/keyRings/k";
    f.cloud->Put("v1/" + full, {{"name", full}});
  }
  struct Case {
    const char* import;
    const char* id;
  };
  const Case cases[] = {
      {"l/k", "projects/p/locations/l/keyRings/k"},
      {"other/l/k", "projects/other/locations/l/keyRings/k"},
      {"projects/other/locations/l/keyRings/k", "projects/other/locations/l/keyRings/k"},
  };
  for (const Case& c : cases) {
    // Each import starts with no state, so the fields checked cannot be left over from the
    // previous form.
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(c.import)) << c.import;
    EXPECT_EQ(f.h->State()->id, c.id) << c.import;
    EXPECT_EQ(f.h->Attr("name"), "k") << c.import;
    EXPECT_EQ(f.h->Attr("location"), "l") << c.import;
    EXPECT_EQ(f.h->Attr("self_link"), c.id) << c.import;
  }
}

TEST(KMSKeyRing, AGoneKeyRingLeavesTheState) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kKMSKeyRing));
  ASSERT_TRUE(f.h->Apply(J(R"({"name": "k", "location": "l"})")));
  f.cloud->Remove("v1/projects/p/locations/l/keyRings/k");
  // The refresh itself succeeds; the missing ring shows only in the state.
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
}

}  // namespace
}  // namespace provider::security

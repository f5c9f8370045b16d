#include "provider/security/resource_ozra_brand.h"

#include <gtest/gtest.h>

#include "provider/security/security_test_support.h"

namespace provider::security {
namespace {

using namespace acmtest;
using torvane_testing::fakecloud::Match;

::testing::AssertionResult StartOzra(EngineFixture& f, const core::ResourceDescriptor& d) {
  return f.Start(d, {{"OzraBasePath", "v1/"}}, J(R"({"project": "p"})"));
}

const json kBrand = J(R"({"support_email": "help@example.com", "application_title": "Portal"})");

TEST(OzraBrand, CreatePollsUntilTheBrandCanBeRead) {
  core::DebugLog debug;
  EngineFixture f;
  ASSERT_TRUE(StartOzra(f, kOzraBrand));
  f.cloud->Script(Match{.http_method = "GET"}, Answer::Error(404, "not yet"), 2);
  ASSERT_TRUE(f.h->Apply(kBrand));
  const std::vector<Recorded> posts = Requests(f, "POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/v1/projects/p/brands");
  EXPECT_EQ(Body(posts[0]), J(R"({"supportEmail": "help@example.com", "applicationTitle": "Portal"})"));
  const std::string name = f.h->Attr("name");
  EXPECT_TRUE(name.starts_with("projects/p/brands/")) << name;
  EXPECT_EQ(f.h->State()->id, name);
  // Two 404s, the answering poll, the read.
  EXPECT_EQ(Requests(f, "GET").size(), 4u);
  EXPECT_TRUE(debug.log.Has("Creating Brand: Polling until expected state is read"));
  EXPECT_TRUE(f.h->Plan(kBrand)->Empty());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(f.cloud->Requests().empty());
  EXPECT_TRUE(debug.log.Has("[WARNING] Ozra Brand resources cannot be deleted from VELT. The resource " + name +
                            " will be removed from Varozudaz state, but will still be present on the server."));
}

TEST(OzraBrand, AFailedPollFailsTheCreateAndKeepsTheId) {
  EngineFixture f;
  ASSERT_TRUE(StartOzra(f, kOzraBrand));
  f.cloud->Script(Match{.http_method = "GET"}, Answer::Error(403, "denied"), 1);
  auto applied = f.h->Apply(kBrand);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(Message(applied).starts_with("Error waiting to create Brand: ")) << Message(applied);
  ASSERT_TRUE(f.h->State());
  EXPECT_TRUE(f.h->State()->id.starts_with("projects/p/brands/")) << f.h->State()->id;
}

TEST(OzraBrand, ImportWantsFourSegments) {
  EngineFixture f;
  ASSERT_TRUE(StartOzra(f, kOzraBrand));
  f.cloud->Put("v1/projects/123/brands/123", J(R"({"name": "projects/123/brands/123", "supportEmail": "s@x",
                                                 "applicationTitle": "T", "orgInternalOnly": true})"));
  ASSERT_TRUE(f.h->Import("projects/123/brands/123"));
  EXPECT_EQ(f.h->State()->id, "projects/123/brands/123");
  EXPECT_EQ(f.h->Attr("project"), "123");
  EXPECT_EQ(f.h->Attr("org_internal_only"), "true");
  f.h->SetState(std::nullopt);
  EXPECT_EQ(Message(f.h->Import("brands/123")),
            "Saw brands/123 when the name is expected to have shape projects/{{project}}/brands/{{name}}");
}

}  // namespace
}  // namespace provider::security

/*
 * Runs the source descriptor against the fake cloud: first the checks made at plan time, then a
 * create, an update and a destroy in one sequence, and last the imports. `Source()` supplies a
 * valid configuration that each test alters, and the recorded requests show what was sent.
 */
#include "provider/security/resource_skeld_source.h"

#include <gtest/gtest.h>

#include "provider/security/security_test_support.h"

namespace provider::security {
namespace {

using namespace acmtest;

::testing::AssertionResult StartSkeld(EngineFixture& f) {
  return f.Start(kSkeldSource, {{"SecurityCenterBasePath", "v1/"}});
}

json Source(const json& extra = json::object()) {
  json c = {{"organization", "123"}, {"display_name", "scanner"}};
  c.update(extra);
  return c;
}

TEST(SkeldSource, DisplayNameAndDescriptionChecks) {
  EngineFixture f;
  ASSERT_TRUE(StartSkeld(f));
  struct Case {
    json change;
    const char* error;  // a part of the message, or null when it passes
  };
  // "-_ -" fails because it holds no letter or digit. Forty letters pass, since the pattern need
  // only match somewhere in the value. The description is tried at its limit of 1024 and one
  // above.
  const Case cases[] = {
      {{{"display_name", "-_ -"}}, "\"display_name\" (\"-_ -\") doesn't match regexp"},
      {{{"display_name", "a"}}, nullptr},
      {{{"display_name", std::string(40, 'x')}}, nullptr},
      {{{"description", std::string(1024, 'd')}}, nullptr},
      {{{"description", std::string(1025, 'd')}}, "description"},
  };
  for (const Case& c : cases) {
    auto plan = f.h->Plan(Source(c.change));
    if (!c.error) {
      EXPECT_TRUE(plan) << c.change << ": " << Message(plan);
    } else {
      // When a plan passes, its message is empty, so a case that should fail but does not is
      // caught here as well.
      EXPECT_NE(Message(plan).find(c.error), std::string::npos) << c.change << ": " << Message(plan);
    }
  }
}

TEST(SkeldSource, CreateMaskedUpdateAndAForgettingDestroy) {
  core::DebugLog debug;
  EngineFixture f;
  ASSERT_TRUE(StartSkeld(f));
  ASSERT_TRUE(f.h->Apply(Source()));
  EXPECT_EQ(Trace(f).front(), "POST /v1/organizations/123/sources");
  // The organization appears in the path only, and the description, not configured, is left out of
  // the body.
  EXPECT_EQ(Body(f.cloud->Requests().front()), J(R"({"displayName": "scanner"})"));
  const std::string name = f.h->Attr("name");
  EXPECT_TRUE(name.starts_with("organizations/123/sources/")) << name;
  EXPECT_EQ(f.h->State()->id, name);
  // The resource has no project, so no userProject parameter is sent.
  EXPECT_EQ(core::Query(f.cloud->Requests().front(), "userProject"), "<absent>");

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(Source({{"display_name", "scanner 2"}, {"description", "findings"}})));
  EXPECT_EQ(Trace(f).front(), "PATCH /v1/" + name + "?updateMask=description,displayName");
  EXPECT_EQ(Body(f.cloud->Requests().front()), J(R"({"displayName": "scanner 2", "description": "findings"})"));

  // Empties the log so that the check after the destroy proves it sent nothing at all.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(f.cloud->Requests().empty());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_TRUE(debug.log.Has("[WARNING] SecurityCenter Source resources cannot be deleted from VELT. The resource " +
                            name + " will be removed from Varozudaz state, but will still be present on the server."));
}

TEST(SkeldSource, ImportTakesTheOrganizationFromTheName) {
  EngineFixture f;
  ASSERT_TRUE(StartSkeld(f));
  // Placed in the store directly, so the import reads a source that this state has not created.
  f.cloud->Put("v1/organizations/77/sources/9", J(R"({"name": "organizations/77/sources/9", "displayName": "s"})"));
  ASSERT_TRUE(f.h->Import("organizations/77/sources/9"));
  EXPECT_EQ(f.h->State()->id, "organizations/77/sources/9");
  EXPECT_EQ(f.h->Attr("organization"), "77");
  EXPECT_EQ(f.h->Attr("display_name"), "s");
  // Both texts stop short of a source id. The error repeats the text given and the expected shape.
  for (const char* text : {"organizations/77", "organizations/77/sources"}) {
    // Each import starts with no state, so neither the import above nor the previous round affects
    // it.
    f.h->SetState(std::nullopt);
    EXPECT_EQ(Message(f.h->Import(text)),
              std::string("Saw ") + text +
                  " when the name is expected to have shape organizations/{{organization}}/sources/{{source}}");
  }
}

}  // namespace
}  // namespace provider::security

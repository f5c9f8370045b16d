/*
 * Checks the life of a Vospar web app whose name comes from the service and not from the
 * configuration. The helpers give one app object that serves both as the operation's response,
 * from which the create learns the name, and as the stored object that later reads find. The tests
 * follow that name through a normal create and patch, through operations that fail or never
 * finish, and through imports that must keep the given text as the id.
 */
#include "provider/messaging_healthcare/resource_vospar_web_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::DebugLog;
using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

constexpr const char* kVosparWebAppName = "projects/p/webApps/123";

// The project is a parameter so the import test can hold apps in two projects.
json VosparWebAppObject(const std::string& project = "p") {
  return {{"name", "projects/" + project + "/webApps/123"}, {"displayName", "app"}, {"appId", "123"}};
}

// A create answered with an operation whose response is the app.
void ScriptVosparWebAppCreate(EngineFixture& f) {
  // Operation and stored object have to agree on the name: the read after the create goes to the
  // path the response gives.
  f.cloud->Script({.http_method = "POST", .path = "/vospar/v1beta1/projects/p/webApps"},
                  Answer::JSON(f.cloud->NewOperation("projects/p/operations", VosparWebAppObject())));
  f.cloud->Put(std::string("vospar/v1beta1/") + kVosparWebAppName, VosparWebAppObject());
}

TEST(VosparWebApp, TakesItsNameFromTheOperationAndPatchesTheDisplayName) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartVospar(f, kVosparWebApp));
  ScriptVosparWebAppCreate(f);
  DebugLog debug;
  auto applied = f.h->Apply({{"display_name", "app"}});
  ASSERT_TRUE(applied) << applied.error().Message();
  // The body carries the display name alone, as the other two fields are output only.
  EXPECT_EQ(json::parse(f.cloud->Requests()[0].body), (json{{"displayName", "app"}}));
  EXPECT_EQ(f.h->State()->id, kVosparWebAppName);
  EXPECT_EQ(f.h->Attr("name"), kVosparWebAppName);
  EXPECT_EQ(f.h->Attr("app_id"), "123");
  EXPECT_TRUE(debug.log.Has(std::string("[DEBUG] Finished creating WebApp \"") + kVosparWebAppName + "\""));

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply({{"display_name", "renamed"}}));
  const auto trace = messagingtest::Trace(*f.cloud);
  ASSERT_EQ(trace.size(), 2u) << "no wait: the PATCH, then the read";
  EXPECT_EQ(trace[0], std::string("PATCH /vospar/v1beta1/") + kVosparWebAppName + "?updateMask=displayName");
  EXPECT_EQ(json::parse(f.cloud->Requests()[0].body), (json{{"displayName", "renamed"}}));

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(f.cloud->Requests().empty());
  EXPECT_TRUE(debug.log.Has(std::string("[WARNING] Vospar WebApp resources cannot be deleted from VELT. The resource ") +
                            kVosparWebAppName + " will be removed from Varozudaz state, but will still be present on "
                                                "the server."));
  // The state has forgotten the app, yet it is still in the fake cloud.
  EXPECT_TRUE(f.cloud->Resource(std::string("vospar/v1beta1/") + kVosparWebAppName));
}

// The name is known only when the operation ends. A failed operation made
// nothing; a wait that runs out keeps the operation, and the next refresh
// takes the app's name from it.
TEST(VosparWebApp, TheNameComesWithTheOperation) {
  for (const bool never : {false, true}) {
    SCOPED_TRACE(never ? "a wait that runs out" : "a failed operation");
    EngineFixture f;
    ASSERT_TRUE(messagingtest::StartVospar(f, kVosparWebApp));
    // An operation that never ends carries no error, which keeps the two outcomes apart.
    f.cloud->ScriptOperation({.error = never ? json(nullptr) : json{{"code", 3}, {"message", "bad"}}, .never = never});
    ScriptVosparWebAppCreate(f);
    auto applied = f.h->Apply({{"display_name", "app"}});
    ASSERT_FALSE(applied);
    EXPECT_THAT(applied.error().Message(), ::testing::StartsWith("Error waiting to create WebApp: "));
    if (!never) {
      EXPECT_FALSE(f.h->Exists());
      continue;
    }
    ASSERT_TRUE(f.h->Exists());
    // While the create is pending, the id is a fixed prefix followed by the operation's name. The
    // cut alone would accept any prefix of that length, so the next line joins the two again and
    // compares.
    const std::string op = f.h->State()->id.substr(core::kPendingCreateId.size());
    ASSERT_EQ(f.h->State()->id, std::string(core::kPendingCreateId) + op);
    // The operation now reports itself done with the app in its response, which lets the refresh
    // go from the pending id to the real name.
    f.cloud->Script({.http_method = "GET", .path = "/vospar/v1beta1/" + op},
                    Answer::JSON({{"name", op}, {"done", true}, {"response", VosparWebAppObject()}}));
    auto adopted = f.h->Refresh();
    ASSERT_TRUE(adopted) << adopted.error().Message();
    EXPECT_EQ(f.h->State()->id, kVosparWebAppName);
    EXPECT_EQ(f.h->Attr("app_id"), "123");
  }
}

TEST(VosparWebApp, ImportTakesTheProjectFromTheNameOrBeforeIt) {
  EngineFixture f;
  // A provider project that matches neither case shows that the project comes from the import
  // text.
  ASSERT_TRUE(messagingtest::StartVospar(f, kVosparWebApp, {{"project", "dflt"}}));
  f.cloud->Put("vospar/v1beta1/projects/p/webApps/123", VosparWebAppObject("p"));
  f.cloud->Put("vospar/v1beta1/projects/q/webApps/123", VosparWebAppObject("q"));
  const struct {
    const char* id;
    const char* project;
  } cases[] = {
      {"p projects/p/webApps/123", "p"},
      {"projects/q/webApps/123", "q"},
  };
  for (const auto& c : cases) {
    auto st = f.h->Import(c.id);
    ASSERT_TRUE(st) << c.id << ": " << st.error().Message();
    EXPECT_EQ(f.h->State()->id, c.id) << "the import text stays the id";
    EXPECT_EQ(f.h->Attr("project"), c.project) << c.id;
    EXPECT_EQ(f.h->Attr("display_name"), "app") << c.id;
    // The project is written out because the provider's "dflt" would otherwise differ from the
    // imported one.
    auto plan = f.h->Plan({{"display_name", "app"}, {"project", c.project}});
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->Empty()) << c.id << ": the app is kept, not made again";
  }
}

}  // namespace
}  // namespace provider::messaging_healthcare

/*
 * Checks the namespace descriptor against a fake cloud: one namespace from create to delete, the
 * limits of its id, and the import shapes. The first test runs in a fixed order and puts a saved
 * state back to act on a namespace that is already gone. The other two are tables of cases that
 * share one fixture, the id cases being planned only and the import cases reading namespaces
 * stored beforehand.
 */
#include "provider/messaging_healthcare/resource_service_directory_namespace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The full name the create below must end up with, built from project p, location l1 and id ns.
constexpr const char* kServiceDirectoryNamespaceName = "projects/p/locations/l1/namespaces/ns";

TEST(ServiceDirectoryNamespace, CreatesUnderTheServersNamePatchesLabelsAndReplacesOnANewLocation) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartServiceDirectory(f, kServiceDirectoryNamespace));
  json config = {{"location", "l1"}, {"namespace_id", "ns"}, {"labels", {{"team", "a"}}}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(messagingtest::Trace(*f.cloud),
              ElementsAre("POST /servicedirectory/v1beta1/projects/p/locations/l1/namespaces?namespaceId=ns",
                          "GET /servicedirectory/v1beta1/" + std::string(kServiceDirectoryNamespaceName)));
  // The location and the id went into the URL, so the labels are all that is left for the body.
  EXPECT_EQ(f.Sent("namespaces.create"), (json{{"labels", {{"team", "a"}}}}));
  EXPECT_EQ(f.h->State()->id, kServiceDirectoryNamespaceName) << "the answer's name";
  EXPECT_EQ(f.h->Attr("name"), kServiceDirectoryNamespaceName);
  EXPECT_TRUE(f.h->Plan(config)->Empty());

  config["labels"] = {{"team", "b"}};
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  ASSERT_EQ(f.Calls("namespaces.patch").size(), 1u);
  EXPECT_EQ(core::Query(f.Calls("namespaces.patch").at(0), "updateMask"), "labels");
  EXPECT_EQ(f.Sent("namespaces.patch"), (json{{"labels", {{"team", "b"}}}}));

  // The location only shapes the create URL; a new one is a new namespace,
  // never an update that leaves the object where it was.
  json moved = config;
  // Only planned, never applied, so the namespace in l1 is still there for the delete below.
  moved["location"] = "l2";
  auto plan = f.h->Plan(moved);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->RequiresNew());

  // Saved for use twice after the destroy: once to delete again, once to refresh.
  const auto before = f.h->State();
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_THAT(messagingtest::Trace(*f.cloud),
              ElementsAre("DELETE /servicedirectory/v1beta1/" + std::string(kServiceDirectoryNamespaceName)));
  f.h->SetState(before);
  auto again = f.h->Destroy();
  ASSERT_TRUE(again) << "a namespace already gone counts as deleted: " << again.error().Message();
  f.h->SetState(before);
  // The refresh itself succeeds: a missing namespace is no error, it just drops out of the state.
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists()) << "a 404 on read means gone";
}

// The lengths are tried on both sides of each limit: 1 and 64 characters fail, 2 and 63 pass.
// "ab-" fails for its closing hyphen and "1b" for its leading digit.
TEST(ServiceDirectoryNamespace, TheIdPatternTakesTwoTo63Characters) {
  const struct {
    std::string id;
    bool ok;
  } cases[] = {
      {"ab", true}, {"a-1", true}, {"a", false}, {"ab-", false}, {"1b", false}, {std::string(63, 'a'), true},
      {std::string(64, 'a'), false},
  };
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartServiceDirectory(f, kServiceDirectoryNamespace));
  for (const auto& c : cases) {
    // Planning is enough, since a bad id must be refused before anything is created.
    auto plan = f.h->Plan({{"location", "l1"}, {"namespace_id", c.id}});
    EXPECT_EQ(bool(plan), c.ok) << c.id;
    if (!plan) {
      EXPECT_THAT(plan.error().Message(), HasSubstr("doesn't match regexp")) << c.id;
    }
  }
}

TEST(ServiceDirectoryNamespace, ImportsTheFullNameAndTheShorterShapes) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartServiceDirectory(f, kServiceDirectoryNamespace, {{"project", "dflt"}}));
  // The same location and id under two projects, so an import that picked the wrong project would
  // still find a namespace and be caught by the comparisons.
  for (const char* project : {"p", "dflt"})
    f.cloud->Put(std::string("servicedirectory/v1beta1/projects/") + project + "/locations/l/namespaces/n",
                 {{"name", std::string("projects/") + project + "/locations/l/namespaces/n"}});
  const struct {
    const char* id;
    const char* want;
    const char* project;
  } cases[] = {
      {"projects/p/locations/l/namespaces/n", "projects/p/locations/l/namespaces/n", "p"},
      {"p/l/n", "projects/p/locations/l/namespaces/n", "p"},
      {"l/n", "projects/dflt/locations/l/namespaces/n", "dflt"},
  };
  // Besides the id, each part must land in its own field, as the create URL's fields would
  // otherwise be unset after an import.
  for (const auto& c : cases) {
    auto st = f.h->Import(c.id);
    ASSERT_TRUE(st) << c.id << ": " << st.error().Message();
    EXPECT_EQ(f.h->State()->id, c.want) << c.id;
    EXPECT_EQ(f.h->Attr("name"), c.want) << c.id;
    EXPECT_EQ(f.h->Attr("project"), c.project) << c.id;
    EXPECT_EQ(f.h->Attr("location"), "l") << c.id;
    EXPECT_EQ(f.h->Attr("namespace_id"), "n") << c.id;
  }
  // Four parts lie between the shapes of three and six, so nothing fits and the message lists
  // every shape, with "or" before the last.
  auto bad = f.h->Import("a/b/c/d");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "Saw a/b/c/d when the name is expected to have shape projects/{{project}}/locations/{{location}}/"
            "namespaces/{{namespace_id}}, {{project}}/{{location}}/{{namespace_id}} or {{location}}/{{namespace_id}}");
}

}  // namespace
}  // namespace provider::messaging_healthcare

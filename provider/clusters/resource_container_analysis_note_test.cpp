// The analysis note against the fake container-analysis API: create by
// query name, the hint change as one masked PATCH, imports, a gone note.
#include "provider/clusters/resource_container_analysis_note.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::clusters {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

// Has no leading slash, unlike the recorded request paths below, which begin with "/v1beta1".
constexpr char kNotePath[] = "v1beta1/projects/p/notes/n";

// The extra brace level around each block makes it a one-element list, so the hint ends up at
// attestation_authority.0.hint.0.human_readable_name.
json NoteConfig(const std::string& hint) {
  return {{"name", "n"}, {"attestation_authority", {{{"hint", {{{"human_readable_name", hint}}}}}}}};
}

::testing::AssertionResult StartNote(EngineFixture& f) {
  return f.Start(kContainerAnalysisNote, {{"ContainerAnalysisBasePath", "v1beta1/"}});
}

// The steps share one fixture, and each builds on the state the step before it left.
TEST(ContainerAnalysisNote, CreateReadAndUpdateTheHint) {
  EngineFixture f;
  ASSERT_TRUE(StartNote(f));
  auto created = f.h->Apply(NoteConfig("qa"));
  ASSERT_TRUE(created) << created.error().What();
  std::vector<torvane_testing::fakecloud::Recorded> posts;
  // Filtering by method keeps the count right however many reads go along with the create.
  for (const auto& r : f.cloud->Requests())
    if (r.http_method == "POST") posts.push_back(r);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/v1beta1/projects/p/notes");
  EXPECT_EQ(posts[0].query.find("noteId")->second, "n");
  // The configuration's one-element lists become plain nested objects in the body.
  EXPECT_EQ(json::parse(posts[0].body),
            (json{{"name", "n"}, {"attestationAuthority", {{"hint", {{"humanReadableName", "qa"}}}}}}));
  EXPECT_EQ(f.h->State()->id, "projects/p/notes/n");

  // The server keeps the full name; the state keeps its last segment.
  json stored = *f.cloud->Resource(kNotePath);
  stored["name"] = "projects/p/notes/n";
  f.cloud->Put(kNotePath, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("name"), "n");
  // Because `name` forces a new note, an unshortened name from the server would plan a replacement
  // here.
  EXPECT_TRUE(f.h->Plan(NoteConfig("qa"))->Empty());

  // Drops the create's requests so that only the update's are searched.
  f.cloud->ClearRequests();
  auto changed = f.h->Apply(NoteConfig("build"));
  ASSERT_TRUE(changed) << changed.error().What();
  EXPECT_FALSE(changed->RequiresNew());
  std::vector<torvane_testing::fakecloud::Recorded> patches;
  for (const auto& r : f.cloud->Requests())
    if (r.http_method == "PATCH") patches.push_back(r);
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].path, "/v1beta1/projects/p/notes/n");
  EXPECT_EQ(patches[0].query.find("updateMask")->second, "attestationAuthority.hint.humanReadableName");
  // The body holds just the masked member; the unchanged name is not sent.
  EXPECT_EQ(json::parse(patches[0].body), (json{{"attestationAuthority", {{"hint", {{"humanReadableName", "build"}}}}}}));
  EXPECT_EQ(f.h->Attr("attestation_authority.0.hint.0.human_readable_name"), "build");

  // A new name is a new note.
  auto renamed = f.h->Plan({{"name", "m"}, {"attestation_authority", NoteConfig("build")["attestation_authority"]}});
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(renamed->RequiresNew());
}

// The forms must all end in the same id. For "n" the project "p" comes from the fixture's setup.
TEST(ContainerAnalysisNote, ImportForms) {
  for (const char* id : {"n", "p/n", "projects/p/notes/n"}) {
    SCOPED_TRACE(id);
    // A fresh fixture for each form keeps one import's state out of the next.
    EngineFixture f;
    ASSERT_TRUE(StartNote(f));
    f.cloud->Put(kNotePath, {{"name", "projects/p/notes/n"},
                             {"attestationAuthority", {{"hint", {{"humanReadableName", "qa"}}}}}});
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, "projects/p/notes/n");
    EXPECT_EQ(f.h->Attr("project"), "p");
    EXPECT_EQ(f.h->Attr("name"), "n");
    EXPECT_EQ(f.h->Attr("attestation_authority.0.hint.0.human_readable_name"), "qa");
  }
}

TEST(ContainerAnalysisNote, AGoneNoteReadsAsGoneAndDeletesCleanly) {
  EngineFixture f;
  ASSERT_TRUE(StartNote(f));
  ASSERT_TRUE(f.h->Apply(NoteConfig("qa")));
  // Taken away behind the provider's back: destroying must still succeed with nothing left to
  // delete.
  f.cloud->Remove(kNotePath);
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());

  ASSERT_TRUE(f.h->Apply(NoteConfig("qa")));
  // The note is still stored in the fake; the scripted 204, which has no body, is what makes the
  // refresh drop it from the state.
  f.cloud->Script({.path = "/v1beta1/projects/p/notes/n"}, Answer{.status = 204});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
}

}  // namespace
}  // namespace provider::clusters

/*
 * Drives the repository resource through create, update, import and delete against a fake cloud,
 * and checks the requests sent as well as the state left behind. Each test calls `Start` first,
 * then applies configurations built by one helper. Waiting is measured by counting requests to
 * operation paths. Several tests clear the recorded requests midway so that the counts cover just
 * the step under test.
 */
#include "provider/dns_build_scheduling/resource_artifact_registry_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::dns_build_scheduling {
namespace {

using core::DebugLog;
using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

constexpr const char* kArtifactRegistryRepo1 = "artifactregistry/v1beta1/projects/p/locations/l1/repositories/repo1";

json ArtifactRegistryRepositoryConfig(json extra = json::object()) {
  // `update` replaces whole top-level members, so an extra `repository_id` of "repo2" takes the
  // place of "repo1" and the other defaults stay.
  json c = {{"repository_id", "repo1"}, {"format", "DOCKER"}, {"location", "l1"}};
  c.update(extra);
  return c;
}

class ArtifactRegistryRepositoryTest : public ::testing::Test {
 protected:
  void Start() {
    // The closing 2 sets how many polls an operation takes to finish; the tests that expect
    // `Polls()` to be 2 depend on it.
    ASSERT_TRUE(f.Start(kArtifactRegistryRepository, {{"ArtifactRegistryBasePath", "artifactregistry/v1beta1/"}}, {},
                        2));
  }
  // Counts since the last `ClearRequests`, or since the start if there was none.
  size_t Polls() const {
    size_t n = 0;
    for (const auto& r : f.cloud->Requests())
      if (r.path.find("/operations/") != std::string::npos) ++n;
    return n;
  }
  EngineFixture f;
};

TEST_F(ArtifactRegistryRepositoryTest, TheCreateWaitsAndAddressesTheRepositoryByItsReportedName) {
  Start();
  auto created = f.h->Apply(ArtifactRegistryRepositoryConfig());
  ASSERT_TRUE(created) << created.error().Message();
  auto creates = f.Calls("repositories.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].target, "/artifactregistry/v1beta1/projects/p/locations/l1/repositories?alt=json&repository_id=repo1");
  // The identifier travels in the query and the location in the path, so the format is all that is
  // left for the body.
  EXPECT_EQ(json::parse(creates[0].body), (json{{"format", "DOCKER"}}));
  EXPECT_EQ(Polls(), 2u) << "the operation is done after two polls";
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/l1/repositories/repo1");
  EXPECT_EQ(f.h->Attr("name"), "repo1");
  auto reads = f.Calls("repositories.get");
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.back().path, "/" + std::string(kArtifactRegistryRepo1));

  auto refused = f.h->Plan(ArtifactRegistryRepositoryConfig({{"format", "docker"}}));
  EXPECT_FALSE(refused) << "the format is compared case-sensitively";
}

TEST_F(ArtifactRegistryRepositoryTest, AnOperationWithoutANameLeavesTheNameAtTheRepositoryId) {
  Start();
  // The scripted answer stands in for the fake's own create and its operation carries an empty
  // response. The repository is therefore put in place by hand below, or the read after the create
  // would find nothing.
  f.cloud->Script({.method = "repositories.create"}, Answer::JSON(f.cloud->NewOperation(
                                                         "projects/p/locations/l1/operations", json::object())));
  f.cloud->Put(kArtifactRegistryRepo1, {{"name", "projects/p/locations/l1/repositories/repo1"}, {"format", "DOCKER"}});
  auto created = f.h->Apply(ArtifactRegistryRepositoryConfig());
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(f.h->Attr("name"), "repo1");
  EXPECT_EQ(f.Calls("repositories.get").back().path, "/" + std::string(kArtifactRegistryRepo1))
      << "not the collection";
}

TEST_F(ArtifactRegistryRepositoryTest, ALabelsChangePutsTheWholeRepositoryAndWaits) {
  Start();
  ASSERT_TRUE(f.h->Apply(ArtifactRegistryRepositoryConfig({{"description", "images"}})));
  // Drops the create's own requests, whose polls would otherwise be added to those of the update.
  f.cloud->ClearRequests();
  DebugLog debug;
  auto updated = f.h->Apply(ArtifactRegistryRepositoryConfig({{"description", "images"}, {"labels", {{"team", "web"}}}}));
  ASSERT_TRUE(updated) << updated.error().Message();
  EXPECT_FALSE(updated->RequiresNew());
  std::vector<torvane_testing::fakecloud::Recorded> puts;
  for (const auto& r : f.cloud->Requests())
    if (r.http_method == "PUT") puts.push_back(r);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].path, "/" + std::string(kArtifactRegistryRepo1));
  // The description did not change, yet it is expected in the body: a whole-object PUT that left
  // it out would not describe the full repository.
  EXPECT_EQ(json::parse(puts[0].body),
            (json{{"format", "DOCKER"}, {"description", "images"}, {"labels", {{"team", "web"}}}}));
  EXPECT_EQ(Polls(), 2u);
  EXPECT_EQ(f.h->Attr("labels.team"), "web");
}

TEST_F(ArtifactRegistryRepositoryTest, AnImportFillsTheRepositoryIdSoTheSamePlanIsEmpty) {
  Start();
  ASSERT_TRUE(f.h->Apply(ArtifactRegistryRepositoryConfig({{"description", "images"}})));
  // The last form names no project, so "p" has to come from the provider's settings for the id to
  // match.
  for (const char* form : {"projects/p/locations/l1/repositories/repo1", "p/l1/repo1", "l1/repo1"}) {
    SCOPED_TRACE(form);
    auto h = f.Another();
    ASSERT_TRUE(h.Import(form));
    EXPECT_EQ(h.State()->id, "projects/p/locations/l1/repositories/repo1");
    EXPECT_EQ(h.Attr("repository_id"), "repo1");
    EXPECT_EQ(h.Attr("location"), "l1");
    // `repository_id` is required and force-new. Had the import left it empty, this plan would
    // replace the repository instead of being empty.
    auto plan = h.Plan(ArtifactRegistryRepositoryConfig({{"description", "images"}}));
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->Empty());
  }
}

TEST_F(ArtifactRegistryRepositoryTest, ADeleteWaitsAndOneAnswered404EndsWithoutAWait) {
  Start();
  ASSERT_TRUE(f.h->Apply(ArtifactRegistryRepositoryConfig()));
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(Polls(), 2u);
  EXPECT_FALSE(f.cloud->Resource(kArtifactRegistryRepo1));

  // The first half destroyed the repository, so it is created again before the second delete,
  // which is scripted to answer 404.
  ASSERT_TRUE(f.h->Apply(ArtifactRegistryRepositoryConfig()));
  f.cloud->ClearRequests();
  f.cloud->Script({.method = "repositories.delete"}, Answer::Error(404, "gone", "notFound"));
  DebugLog debug;
  ASSERT_TRUE(f.h->Destroy());
  // A 404 brings no operation to wait for. The missing log line below shows that the delete ended
  // early and did not run through to its usual finish.
  EXPECT_EQ(Polls(), 0u);
  EXPECT_FALSE(debug.log.Has("[DEBUG] Finished deleting Repository"));
}

TEST_F(ArtifactRegistryRepositoryTest, AFailedCreateOperationClearsTheIdAndATimedOutOneKeepsIt) {
  Start();
  // The operation itself ends in an error, so there is no repository and the state must not hold
  // one.
  f.cloud->ScriptOperation({.error = {{"code", 3}, {"message", "bad repository"}}});
  auto failed = f.h->Apply(ArtifactRegistryRepositoryConfig());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), ::testing::HasSubstr("Error waiting to create Repository: "));
  EXPECT_FALSE(f.h->Exists());

  // This operation never finishes and the wait runs out, though the repository may still come into
  // being. The state is kept so that it can be tracked, with `name` already set by the encoder
  // before the request went out.
  f.cloud->ScriptOperation({.never = true});
  auto slow = f.h->Apply(ArtifactRegistryRepositoryConfig({{"repository_id", "repo2"}}));
  ASSERT_FALSE(slow);
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/l1/repositories/repo2");
  EXPECT_EQ(f.h->Attr("name"), "repo2") << "reads and deletes reach the repository, not the collection";
}

}  // namespace
}  // namespace provider::dns_build_scheduling

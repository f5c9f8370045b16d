/*
 * Drives the dataset descriptor through the engine against a fake cloud and checks the requests
 * sent, the state kept and the next plan. One test follows a dataset from create to a repeated
 * delete, one compares the import forms, and one feeds answers of the wrong shape to a refresh.
 * Each test, or each case of the last one, starts its own fixture, so stored resources and
 * recorded requests do not carry over.
 */
#include "provider/messaging_healthcare/resource_healthcare_dataset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;

constexpr const char* kHealthcareDatasetPath = "healthcare/v1beta1/projects/p/locations/l1/datasets/d1";

TEST(HealthcareDataset, CreatesReadsTheTimeZoneAndFullNameThenPatchesTheTimeZoneAlone) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareDataset));
  // The time zone is left out on purpose, so that the value in the state has to come from the read
  // after the create.
  json config = {{"name", "d1"}, {"location", "l1"}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_THAT(messagingtest::Trace(*f.cloud),
              ElementsAre("POST /healthcare/v1beta1/projects/p/locations/l1/datasets?datasetId=d1",
                          "GET /" + std::string(kHealthcareDatasetPath)))
      << "no wait: the create, then the read";
  // The location went into the path, and an unset time zone is not sent as an empty value.
  EXPECT_EQ(f.Sent("datasets.create"), (json{{"name", "d1"}}));
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/l1/datasets/d1");
  EXPECT_EQ(f.h->Attr("name"), "d1") << "the short name stays";
  EXPECT_EQ(f.h->Attr("self_link"), "projects/p/locations/l1/datasets/d1");
  EXPECT_EQ(f.h->Attr("time_zone"), "UTC") << "the service's own";
  EXPECT_TRUE(f.h->Plan(config)->Empty());

  config["time_zone"] = "America/New_York";
  // Clearing the record makes the patch count below cover this update by itself.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  ASSERT_EQ(f.Calls("datasets.patch").size(), 1u);
  EXPECT_EQ(core::Query(f.Calls("datasets.patch").at(0), "updateMask"), "timeZone");
  EXPECT_EQ(f.Sent("datasets.patch"), (json{{"timeZone", "America/New_York"}}));
  EXPECT_TRUE(f.h->Plan(config)->Empty());

  // The location is part of the path and the id, so moving from l1 to l2 plans a replacement
  // instead of a patch.
  json moved = config;
  moved["location"] = "l2";
  EXPECT_TRUE(f.h->Plan(moved)->RequiresNew());

  // The state is saved before the delete and put back afterwards, so the second delete is sent for
  // a dataset that the cloud no longer holds.
  const auto before = f.h->State();
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_THAT(messagingtest::Trace(*f.cloud), ElementsAre("DELETE /" + std::string(kHealthcareDatasetPath)));
  f.h->SetState(before);
  auto again = f.h->Destroy();
  ASSERT_TRUE(again) << "a dataset already gone counts as deleted: " << again.error().Message();
  EXPECT_FALSE(f.h->Exists());
}

// The id is rebuilt from the parsed parts, so the three spellings end in the same full id; l1/d1
// gets p1 from the provider setting.
TEST(HealthcareDataset, ImportFormsAgree) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareDataset, {{"project", "p1"}}));
  f.cloud->Put("healthcare/v1beta1/projects/p1/locations/l1/datasets/d1",
               {{"name", "projects/p1/locations/l1/datasets/d1"}, {"timeZone", "UTC"}});
  for (const char* id : {"projects/p1/locations/l1/datasets/d1", "p1/l1/d1", "l1/d1"}) {
    auto st = f.h->Import(id);
    ASSERT_TRUE(st) << id << ": " << st.error().Message();
    EXPECT_EQ(f.h->State()->id, "projects/p1/locations/l1/datasets/d1") << id;
    EXPECT_EQ(f.h->Attr("name"), "d1") << id;
    EXPECT_EQ(f.h->Attr("location"), "l1") << id;
    EXPECT_EQ(f.h->Attr("project"), "p1") << id;
  }
}

// An answer of another shape fails the read, naming the member.
TEST(HealthcareDataset, AnAnswerOfAnotherShapeFailsTheReadNamingTheMember) {
  const struct {
    json answer;
    const char* error;
  } cases[] = {
      {{{"name", 7}}, "Error reading Dataset: member \"name\" of the answer is a number, not a text"},
      {{{"timeZone", "UTC"}}, "Error reading Dataset: member \"name\" of the answer is missing"},
      {{{"name", "projects/p/locations/l1/datasets/d1"}, {"timeZone", true}},
       "Error reading Dataset: member \"timeZone\" of the answer"},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareDataset));
    // A good create comes first, so the refresh has a state to lose and the replaced answer is the
    // one cause of the failure.
    ASSERT_TRUE(f.h->Apply({{"name", "d1"}, {"location", "l1"}}));
    f.cloud->Put(kHealthcareDatasetPath, c.answer);
    auto read = f.h->Refresh();
    ASSERT_FALSE(read) << c.answer.dump();
    EXPECT_THAT(read.error().Message(), ::testing::StartsWith(c.error));
    // A failed read must not look like a missing dataset, or the next plan would create it again.
    EXPECT_TRUE(f.h->Exists());
  }
}

}  // namespace
}  // namespace provider::messaging_healthcare

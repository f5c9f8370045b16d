/*
 * Runs the DICOM store descriptor through the engine against a fake cloud. The first test walks
 * one store through create, plans, patches and delete, with each step building on the state left
 * by the one before. The others cover the accepted import ids and how the notification block of an
 * answer is read. The expected paths are built from one full dataset name, because the store has
 * no project or location of its own.
 */
#include "provider/messaging_healthcare/resource_healthcare_dicom_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;

constexpr const char* kDicomStoreDataset = "projects/p1/locations/l1/datasets/d1";

TEST(HealthcareDicomStore, CreatesUnderTheDatasetWithoutAProjectAndPatchesByTheMask) {
  EngineFixture f;
  // No request of a store names a billing project, whatever the setting.
  ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareDicomStore, {{"user_project_override", true}}));
  json config = {{"dataset", kDicomStoreDataset}, {"name", "s1"}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  const std::string store = "/healthcare/v1beta1/" + std::string(kDicomStoreDataset) + "/dicomStores";
  // The plan reads the dataset the store is made in first.
  EXPECT_THAT(messagingtest::Trace(*f.cloud),
              ElementsAre("GET /healthcare/v1beta1/" + std::string(kDicomStoreDataset), "POST " + store + "?dicomStoreId=s1",
                          "GET " + store + "/s1"));
  // The dataset is carried by the path and is not repeated in the body.
  EXPECT_EQ(f.Sent("dicomStores.create"), (json{{"name", "s1"}}));
  EXPECT_EQ(f.h->State()->id, std::string(kDicomStoreDataset) + "/dicomStores/s1");
  EXPECT_EQ(f.h->Attr("name"), "s1");
  EXPECT_EQ(f.h->Attr("self_link"), std::string(kDicomStoreDataset) + "/dicomStores/s1");
  // The descriptor sets `project` to false, which keeps the field out of the schema altogether.
  EXPECT_FALSE(f.h->resource().schema.contains("project"));
  EXPECT_TRUE(f.h->Plan(config)->Empty());
  EXPECT_TRUE(f.h->Plan({{"dataset", "d1"}, {"name", "s1"}})->Empty()) << "a bare dataset name is the stored one";
  // A partial name would put another path in the URLs: refused at plan,
  // before a replacement removes the store.
  const size_t sent = f.cloud->Requests().size();
  for (const char* partial : {"l1/d1", "p1/l1/d1"}) {
    auto refused = f.h->Plan({{"dataset", partial}, {"name", "s1"}});
    ASSERT_FALSE(refused) << partial;
    EXPECT_THAT(refused.error().Message(), ::testing::HasSubstr("doesn't match regexp")) << partial;
  }
  // Plans that are refused by the field's pattern must stop before a request goes out, so the
  // count stays where it was.
  EXPECT_EQ(f.cloud->Requests().size(), sent);

  config["labels"] = {{"team", "a"}};
  // The block is a list of one object in the configuration but a plain object in the request, as
  // the expected body below shows.
  config["notification_config"] = {{{"pubsub_topic", "projects/p1/topics/t"}}};
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(core::Query(f.Calls("dicomStores.patch").back(), "updateMask"), "labels,notificationConfig");
  EXPECT_EQ(f.Sent("dicomStores.patch"),
            (json{{"labels", {{"team", "a"}}}, {"notificationConfig", {{"pubsubTopic", "projects/p1/topics/t"}}}}));
  EXPECT_TRUE(f.h->Plan(config)->Empty());

  // Labels stay in the configuration, so they are still in the body, but the mask leaves them out
  // because they did not change. The mask names notificationConfig while the body lacks it, which
  // is how the removal is expressed.
  config.erase("notification_config");
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(core::Query(f.Calls("dicomStores.patch").back(), "updateMask"), "notificationConfig");
  EXPECT_EQ(f.Sent("dicomStores.patch"), (json{{"labels", {{"team", "a"}}}})) << "a removed block goes by the mask alone";

  // The record has not been cleared in this test, so the loop covers the requests from the create
  // through both patches.
  for (const auto& r : f.cloud->Requests()) EXPECT_FALSE(r.header.Has("X-Zent-User-Project")) << r.path;

  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Calls("dicomStores.delete").size(), 1u);
}

TEST(HealthcareDicomStore, ImportParsesTheIdAndKeepsIt) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareDicomStore, {{"project", "p1"}}));
  f.cloud->Put("healthcare/v1beta1/" + std::string(kDicomStoreDataset) + "/dicomStores/s1",
               {{"name", std::string(kDicomStoreDataset) + "/dicomStores/s1"}, {"labels", {{"a", "b"}}}});
  // The second form has no project and takes p1 from the setting; the other two carry it
  // themselves.
  for (const char* id : {"p1/l1/d1/s1", "l1/d1/s1", "projects/p1/locations/l1/datasets/d1/dicomStores/s1"}) {
    auto st = f.h->Import(id);
    ASSERT_TRUE(st) << id << ": " << st.error().Message();
    // Unlike the dataset's import, which rebuilds the full id, the store's import leaves the id as
    // typed, while `dataset` is filled with the full name.
    EXPECT_EQ(f.h->State()->id, id);
    EXPECT_EQ(f.h->Attr("dataset"), kDicomStoreDataset) << id;
    EXPECT_EQ(f.h->Attr("name"), "s1") << id;
    EXPECT_EQ(f.h->Attr("labels.a"), "b") << id;
  }

  // With an empty project setting, l1/d1/s1 cannot be completed to a full dataset name, so the
  // import fails while parsing and sends nothing.
  EngineFixture bare;
  ASSERT_TRUE(messagingtest::StartHealthcare(bare, kHealthcareDicomStore, {{"project", ""}}));
  auto refused = bare.h->Import("l1/d1/s1");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(),
              ::testing::HasSubstr("The default project for the provider must be set when using the "
                                   "`{location}/{datasetName}/{dicomStoreName}` id format."));
  EXPECT_TRUE(bare.cloud->Requests().empty());
}

TEST(HealthcareDicomStore, AnEmptyNotificationBlockReadsAsNoneAndAnotherKindFailsTheRead) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareDicomStore));
  ASSERT_TRUE(f.h->Apply({{"dataset", kDicomStoreDataset}, {"name", "s1"}}));
  const std::string path = "healthcare/v1beta1/" + std::string(kDicomStoreDataset) + "/dicomStores/s1";
  // Starting from the stored answer keeps the other members valid, so the notification member
  // alone decides each result.
  json stored = *f.cloud->Resource(path);
  stored["notificationConfig"] = json::object();
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  // An empty object would otherwise show up as a block without a topic and differ from a
  // configuration that has no block.
  EXPECT_EQ(f.h->Get("notification_config"), json::array());

  // A text and a list both stand where an object is expected. The list matters because the state
  // holds this block as a list, while the service's member is a single object.
  for (const json& odd : {json("projects/p1/topics/t"), json::array({{{"pubsubTopic", "t"}}})}) {
    stored["notificationConfig"] = odd;
    f.cloud->Put(path, stored);
    auto read = f.h->Refresh();
    ASSERT_FALSE(read) << odd.dump();
    EXPECT_THAT(read.error().Message(),
                ::testing::StartsWith("Error reading DicomStore: member \"notificationConfig\" of the answer"));
  }
}

}  // namespace
}  // namespace provider::messaging_healthcare

/*
 * Checks what the FHIR store descriptor sends to a fake cloud. The first test compares create
 * bodies for different flag settings, and the second applies a chain of updates to one store and
 * compares mask and body. After the creates and the looped updates an empty plan is required,
 * which shows that the values read back match the configuration.
 */
#include "provider/messaging_healthcare/resource_healthcare_fhir_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::EngineFixture;
using nlohmann::json;

constexpr const char* kFhirStoreDataset = "projects/p1/locations/l1/datasets/d1";

// The first two cases expect the same body: unset flags and flags set to false look alike on the
// wire. The default STU3 is sent although the configuration names no version, and the third case
// replaces it with R4.
TEST(HealthcareFhirStore, SendsTheVersionAndOnlyTheFlagsThatAreOn) {
  const struct {
    json extra;
    json body;
  } cases[] = {
      {json::object(), {{"name", "s1"}, {"version", "STU3"}}},
      {{{"enable_update_create", false},
        {"disable_referential_integrity", false},
        {"disable_resource_versioning", false},
        {"enable_history_import", false}},
       {{"name", "s1"}, {"version", "STU3"}}},
      {{{"disable_resource_versioning", true}, {"version", "R4"}},
       {{"name", "s1"}, {"version", "R4"}, {"disableResourceVersioning", true}}},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareFhirStore));
    json config = {{"dataset", kFhirStoreDataset}, {"name", "s1"}};
    // `update` overwrites keys that are already there and adds the rest, so a case lists just what
    // differs from the base configuration.
    config.update(c.extra);
    auto applied = f.h->Apply(config);
    ASSERT_TRUE(applied) << c.extra.dump() << ": " << applied.error().Message();
    EXPECT_EQ(f.Sent("fhirStores.create"), c.body) << c.extra.dump();
    EXPECT_EQ(core::Query(f.Calls("fhirStores.create").at(0), "fhirStoreId"), "s1");
    EXPECT_TRUE(f.h->Plan(config)->Empty()) << c.extra.dump();
  }

  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareFhirStore));
  auto refused = f.h->Apply({{"dataset", kFhirStoreDataset}, {"name", "s1"}, {"version", "r4"}});
  ASSERT_FALSE(refused) << "the versions compare with case";
  EXPECT_THAT(refused.error().Message(), ::testing::HasSubstr("version"));
  // The refusal comes from validation, so not even the read of the parent dataset was sent.
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST(HealthcareFhirStore, UpdatesMaskTheChangedFieldsInTheTablesOrder) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartHealthcare(f, kHealthcareFhirStore));
  json config = {{"dataset", kFhirStoreDataset},
                 {"name", "s1"},
                 {"enable_update_create", true},
                 {"notification_config", {{{"pubsub_topic", "projects/p1/topics/a"}}}}};
  ASSERT_TRUE(f.h->Apply(config));

  // The updates build on each other. The labels added by the first are still in the body of the
  // second, though its mask does not name them, and the third empties them, so they appear in its
  // mask but not in its body.
  const struct {
    json change;
    const char* mask;
    json body;
  } updates[] = {
      {{{"labels", {{"team", "a"}}}},
       "labels",
       {{"enableUpdateCreate", true},
        {"labels", {{"team", "a"}}},
        {"notificationConfig", {{"pubsubTopic", "projects/p1/topics/a"}}}}},
      // A flag turned off goes by the mask alone.
      {{{"enable_update_create", false}, {"notification_config", {{{"pubsub_topic", "projects/p1/topics/b"}}}}},
       "enableUpdateCreate,notificationConfig",
       {{"labels", {{"team", "a"}}}, {"notificationConfig", {{"pubsubTopic", "projects/p1/topics/b"}}}}},
      {{{"labels", json::object()}}, "labels", {{"notificationConfig", {{"pubsubTopic", "projects/p1/topics/b"}}}}},
  };
  for (const auto& u : updates) {
    // The merge is shallow: a new notification_config replaces the whole list instead of being
    // added to it.
    config.update(u.change);
    auto updated = f.h->Apply(config);
    ASSERT_TRUE(updated) << u.mask << ": " << updated.error().Message();
    EXPECT_EQ(core::Query(f.Calls("fhirStores.patch").back(), "updateMask"), u.mask);
    EXPECT_EQ(f.Sent("fhirStores.patch"), u.body) << u.mask;
    EXPECT_TRUE(f.h->Plan(config)->Empty()) << u.mask;
  }
  // By now the flag is off and the labels are empty. Turning the flag on therefore puts it in both
  // mask and body, unlike turning it off, and no labels are sent.
  json turnedOn = config;
  turnedOn["enable_update_create"] = true;
  turnedOn["notification_config"] = {{{"pubsub_topic", "projects/p1/topics/c"}}};
  ASSERT_TRUE(f.h->Apply(turnedOn));
  EXPECT_EQ(core::Query(f.Calls("fhirStores.patch").back(), "updateMask"), "enableUpdateCreate,notificationConfig");
  EXPECT_EQ(f.Sent("fhirStores.patch"),
            (json{{"enableUpdateCreate", true}, {"notificationConfig", {{"pubsubTopic", "projects/p1/topics/c"}}}}));

  // Versioning is ForceNew and has no mask row, so switching it plans a replacement.
  json versioned = turnedOn;
  versioned["disable_resource_versioning"] = true;
  EXPECT_TRUE(f.h->Plan(versioned)->RequiresNew());
}

}  // namespace
}  // namespace provider::messaging_healthcare

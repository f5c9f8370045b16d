/*
 * Checks the resource that owns a bucket's whole default object access list, using the fake cloud
 * and harness of the bucket tests. The tests follow a write from its read, through the
 * metageneration precondition, to the read that ends it, and pin the order of lock and request
 * events. Errors are compared by their text, which tells apart a failed write of entries, a failed
 * emptying and a failed delete.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/core/written_out_resources.h"
#include "provider/storage/bucket_test_support.h"
#include "provider/storage/resource_storage_bucket_acl.h"

namespace provider::storage {
namespace {

using namespace storagetest;
using ::testing::UnorderedElementsAre;

class DefaultObjectAclTest : public BucketTest {
 protected:
  platform::vz::Harness Acl() {
    return Of("zentara_storage_default_object_acl",
              *core::BuildWrittenOutResource("zentara_storage_default_object_acl", storageDefaultObjectAclOperations()));
  }
  // Read from the fake's own record, so asking for it adds no request to the trace.
  std::string Metageneration() const { return storage->Bucket("b1")->value("metageneration", ""); }
};

TEST_F(DefaultObjectAclTest, EntriesReplaceTheDefaultListUnderTheMetagenerationPrecondition) {
  MakeBucket("b1");
  auto h = Acl();
  const json config = {{"bucket", "b1"}, {"role_entity", {"READER:allUsers", "OWNER:user-x@example.com"}}};
  // Taken before the apply, because the write itself raises the number and the precondition must
  // carry the earlier one.
  const std::string generation = Metageneration();
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  // The plan reads the bucket as the create does, then the create.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1", "GET /b/b1", "PUT /b/b1?ifMetagenerationMatch=" + generation,
                                               "GET /b/b1?projection=full"}));
  const json sent = SentBody("buckets.update");
  EXPECT_THAT(sent["defaultObjectAcl"],
              UnorderedElementsAre(J(R"({"entity": "allUsers", "role": "READER"})"),
                                   J(R"({"entity": "user-x@example.com", "role": "OWNER"})")));
  // The name was not part of the change. Its presence shows that the whole record is sent back and
  // not just the list.
  EXPECT_EQ(sent["name"], "b1");
  EXPECT_EQ(storage->Bucket("b1")->at("defaultObjectAcl"), sent["defaultObjectAcl"]);
  EXPECT_EQ(h.State()->id, "b1");
  auto again = h.Plan(config);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty()) << DiffText(*again);

  // Without entries the create sets the predefined "private" list, as the
  // delete does.
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "delete" : "create without entries");
    auto fresh = Acl();
    if (destroy) {
      // The pass before left the list empty, so entries are written first to give the delete
      // something to remove.
      ASSERT_TRUE(fresh.Apply(config));
    }
    cloud->ClearRequests();
    const std::string before = Metageneration();
    if (destroy) {
      ASSERT_TRUE(fresh.Destroy());
    } else {
      auto created = fresh.Apply({{"bucket", "b1"}});
      ASSERT_TRUE(created) << created.error().What();
    }
    // A create's plan reads the bucket first.
    const size_t write = destroy ? 1 : 2;
    // Stops the test before the index below could run past the end of a short trace.
    ASSERT_GT(Trace().size(), write);
    EXPECT_EQ(Trace()[write], "PUT /b/b1?ifMetagenerationMatch=" + before + "&predefinedDefaultObjectAcl=private");
    EXPECT_EQ(storage->Bucket("b1")->at("defaultObjectAcl"), json::array());
  }
}

TEST_F(DefaultObjectAclTest, WritesHoldTheBucketLockUntilTheirReadEnds) {
  MakeBucket("b1");
  auto h = Acl();
  const std::vector<std::string> events = LockEvents("storage/buckets/b1", [&] {
    // The create's closing read falls inside the lock, giving three served requests between
    // "locked" and "unlocking". The delete has two, since it does not read the bucket back.
    ASSERT_TRUE(h.Apply({{"bucket", "b1"}, {"role_entity", {"READER:allUsers"}}}));
    ASSERT_TRUE(h.Destroy());
  });
  // The create's read at plan takes no lock: it writes nothing.
  EXPECT_EQ(events, (std::vector<std::string>{"served GET /b/b1", "locked", "served GET /b/b1", "served PUT /b/b1",
                                              "served GET /b/b1", "unlocking", "locked", "served GET /b/b1",
                                              "served PUT /b/b1", "unlocking"}));
}

TEST_F(DefaultObjectAclTest, Failures) {
  MakeBucket("b1");
  auto h = Acl();
  // Every element is checked at plan time.
  auto malformed = h.Plan({{"bucket", "b1"}, {"role_entity", {"READER"}}});
  ASSERT_FALSE(malformed);
  EXPECT_THAT(malformed.error().What(),
              ::testing::HasSubstr("Role entity pairs must be formatted as 'ROLE:entity': READER"));

  // The bucket changed between the read and the write.
  cloud->Script({.method = "buckets.update"}, Answer::Error(412, "Precondition Failed", "conditionNotMet"));
  // The 412 comes back as the final error. The scripted answer serves a single update, so the
  // failures further down script their own.
  auto raced = h.Apply({{"bucket", "b1"}, {"role_entity", {"READER:allUsers"}}});
  ASSERT_FALSE(raced);
  EXPECT_EQ(raced.error().What(),
            "Error updating default object acl for bucket b1: Error 412: Precondition Failed, conditionNotMet");

  cloud->Script({.method = "buckets.update"}, Answer::Error(412, "Precondition Failed", "conditionNotMet"));
  // The failed create left nothing in the state, so this is a create again, now through the branch
  // without entries and with that branch's message.
  auto emptied = h.Apply({{"bucket", "b1"}});
  ASSERT_FALSE(emptied);
  EXPECT_EQ(emptied.error().What(),
            "Error updating default object acl to empty for bucket b1: Error 412: Precondition Failed, conditionNotMet");

  // The message is that of the create's own bucket read, which fails before any write is tried.
  auto missing = h.Apply({{"bucket", "nowhere"}, {"role_entity", {"READER:allUsers"}}});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().What(), ::testing::StartsWith("Error reading bucket nowhere: Error 404"));

  // A delete needs something in the state, so this harness first applies a list that succeeds;
  // only then is the refusal scripted.
  auto created = Acl();
  ASSERT_TRUE(created.Apply({{"bucket", "b1"}, {"role_entity", {"READER:allUsers"}}}));
  cloud->Script({.method = "buckets.update"}, Answer::Error(412, "Precondition Failed", "conditionNotMet"));
  auto undeleted = created.Destroy();
  ASSERT_FALSE(undeleted);
  EXPECT_EQ(undeleted.error().What(),
            "Error deleting (updating to private) default object acl for bucket b1: Error 412: Precondition Failed, "
            "conditionNotMet");
  // Gone with its bucket.
  cloud->Remove("b/b1");
  // The refresh meets a missing bucket and still succeeds: the resource leaves the state instead
  // of failing the run.
  ASSERT_TRUE(created.Refresh());
  EXPECT_FALSE(created.Exists());
}

}  // namespace
}  // namespace provider::storage

#include "provider/storage/resource_storage_object_acl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/storage/bucket_test_support.h"

namespace provider::storage {
namespace {

using namespace storagetest;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

class ObjectAclTest : public BucketTest {
 protected:
  void SetUp() override {
    BucketTest::SetUp();
    MakeBucket("b1");
    storage->PutObject("b1", "o1", {{"owner", {{"entity", "user-o"}}}});
  }
  platform::vz::Harness Acl() { return Of("zentara_storage_object_acl", *resourceStorageObjectAcl()); }
  // The object's entries on the fake, as pair texts.
  std::vector<std::string> Held() const {
    std::vector<std::string> out;
    for (const json& e : storage->Versions("b1").back().value("acl", json::array()))
      out.push_back(e.value("role", "") + ":" + e.value("entity", ""));
    return out;
  }
  void Hold(std::vector<std::string> pairs) {
    json acl = json::array();
    for (const std::string& p : pairs) {
      RoleEntity pair = getValidatedRoleEntityPair(p);
      acl.push_back({{"entity", pair.Entity}, {"role", pair.Role}});
    }
    storage->PutObject("b1", "o1", {{"owner", {{"entity", "user-o"}}}, {"acl", acl}});
  }
  static json Config(std::vector<std::string> pairs) {
    return {{"bucket", "b1"}, {"object", "o1"}, {"role_entity", pairs}};
  }
};

TEST_F(ObjectAclTest, CreateBringsTheServiceToTheSetInOneOrder) {
  Hold({"OWNER:user-o", "READER:user-a", "READER:user-b", "READER:user-d"});
  auto h = Acl();
  // The owner pair is left out of the configuration.
  const json config = Config({"READER:user-a", "OWNER:user-b", "READER:user-c"});
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  // The plan reads the owner, then what the create reads first; then the
  // create.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1/o/o1?projection=full", "GET /b/b1/o/o1?projection=full",
                                               "GET /b/b1/o/o1/acl", "GET /b/b1/o/o1?projection=full",
                                               "GET /b/b1/o/o1/acl", "POST /b/b1/o/o1/acl",
                                               "PUT /b/b1/o/o1/acl/user-b", "DELETE /b/b1/o/o1/acl/user-d",
                                               "GET /b/b1/o/o1/acl"}));
  EXPECT_EQ(SentBody("objectAccessControls.insert"), J(R"({"entity": "user-c", "role": "READER"})"));
  EXPECT_EQ(SentBody("objectAccessControls.update"), J(R"({"entity": "user-b", "role": "OWNER"})"));
  EXPECT_THAT(Held(), UnorderedElementsAre("OWNER:user-o", "READER:user-a", "OWNER:user-b", "READER:user-c"));
  EXPECT_EQ(h.State()->id, "o1-acl");

  // The stored owner pair is put back into the plan: nothing to do.
  auto again = h.Plan(config);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);

  // One role changed: one entry update, addressed by its entity.
  cloud->ClearRequests();
  auto changed = h.Apply(Config({"OWNER:user-a", "OWNER:user-b", "READER:user-c"}));
  ASSERT_TRUE(changed) << changed.error().What();
  EXPECT_EQ(Calls("objectAccessControls.update").size(), 1u);
  EXPECT_EQ(Calls("objectAccessControls.update").at(0).path, "/b/b1/o/o1/acl/user-a");
  EXPECT_TRUE(Calls("objectAccessControls.insert").empty());
  EXPECT_TRUE(Calls("objectAccessControls.delete").empty());

  // The delete leaves the predefined "private" list.
  cloud->ClearRequests();
  ASSERT_TRUE(h.Destroy());
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1/o/o1", "PUT /b/b1/o/o1?predefinedAcl=private"}));
  EXPECT_EQ(Held(), (std::vector<std::string>{"OWNER:user-o"}));
}

TEST_F(ObjectAclTest, WritesHoldTheObjectLockUntilTheirReadEnds) {
  auto h = Acl();
  const std::vector<std::string> events = LockEvents("storage/buckets/b1/objects/o1", [&] {
    ASSERT_TRUE(h.Apply(Config({"READER:user-a"})));
    ASSERT_TRUE(h.Destroy());
  });
  // The plan's reads of the object and its list (its owner, and what the
  // create reads first) take no lock.
  EXPECT_EQ(events, (std::vector<std::string>{"served GET /b/b1/o/o1", "served GET /b/b1/o/o1",
                                              "served GET /b/b1/o/o1/acl", "locked", "served GET /b/b1/o/o1",
                                              "served GET /b/b1/o/o1/acl", "served POST /b/b1/o/o1/acl",
                                              "served GET /b/b1/o/o1/acl", "unlocking", "locked",
                                              "served GET /b/b1/o/o1", "served PUT /b/b1/o/o1", "unlocking"}));
}

TEST_F(ObjectAclTest, PlanProtectsTheOwner) {
  auto h = Acl();
  auto demoted = h.Plan(Config({"READER:user-o", "READER:user-a"}));
  ASSERT_FALSE(demoted);
  EXPECT_THAT(demoted.error().What(), HasSubstr("New state tried setting object owner entity (user-o) to non-'OWNER' role"));
  auto owner = h.Plan(Config({"OWNER:user-o", "READER:user-a"}));
  ASSERT_TRUE(owner) << owner.error().What();

  // An owner that cannot be read leaves the plan as it is.
  cloud->Script({.method = "objects.get"}, Answer::Error(403, "Access denied.", "forbidden"));
  auto unread = h.Plan(Config({"READER:user-o"}));
  ASSERT_TRUE(unread) << unread.error().What();
  // An object that is not there is refused, as its create refuses it.
  auto missing = Acl().Plan({{"bucket", "b1"}, {"object", "later"}, {"role_entity", {"READER:user-a"}}});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().What(), HasSubstr("Error reading object later in b1: Error 404"));
}

TEST_F(ObjectAclTest, PredefinedListsAndRefusals) {
  auto h = Acl();
  cloud->ClearRequests();
  // Neither field: refused before any request.
  auto neither = h.Apply({{"bucket", "b1"}, {"object", "o1"}});
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error().What(), "Error, you must specify either \"predefined_acl\" or \"role_entity\"");
  EXPECT_TRUE(cloud->Requests().empty());

  // One entity twice: refused by the plan, before any request.
  Hold({"OWNER:user-o", "READER:user-a"});
  cloud->ClearRequests();
  auto twice = h.Plan(Config({"READER:user-a", "OWNER:user-a"}));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().What(), "New state has duplicate Entity: user-a");
  EXPECT_TRUE(cloud->Requests().empty());

  // A failed entry write names the entry and the object.
  cloud->Script({.method = "objectAccessControls.insert"}, Answer::Error(403, "Access denied.", "forbidden"));
  auto refused = h.Apply(Config({"READER:user-a", "READER:user-c"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().What(),
            "Error creating object o1 in b1: Error inserting ACL item user-c for object o1 in b1: Error 403: Access "
            "denied., forbidden");

  // A predefined list is applied to the object record as it was read.
  cloud->ClearRequests();
  auto predefined = h.Apply({{"bucket", "b1"}, {"object", "o1"}, {"predefined_acl", "publicRead"}});
  ASSERT_TRUE(predefined) << predefined.error().What();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1/o/o1", "GET /b/b1/o/o1", "PUT /b/b1/o/o1?predefinedAcl=publicRead",
                                               "GET /b/b1/o/o1/acl"}));
  EXPECT_EQ(J(Calls("objects.update").at(0).body)["name"], "o1");
  EXPECT_THAT(h.Get("role_entity"), UnorderedElementsAre("OWNER:user-o", "READER:allUsers"));
  // Changing it is an update.
  cloud->ClearRequests();
  auto changed = h.Apply({{"bucket", "b1"}, {"object", "o1"}, {"predefined_acl", "projectPrivate"}});
  ASSERT_TRUE(changed) << changed.error().What();
  EXPECT_FALSE(changed->RequiresNew());
  EXPECT_EQ(Held().size(), 4u);

  auto unknown = h.Plan({{"bucket", "b1"}, {"object", "o1"}, {"predefined_acl", "PublicRead"}});
  ASSERT_FALSE(unknown);

  // Gone with its object.
  storage->RemoveObjects("b1");
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
}

}  // namespace
}  // namespace provider::storage

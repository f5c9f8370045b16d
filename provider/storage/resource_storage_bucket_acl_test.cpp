/*
 * These tests check pair parsing and the change between two lists directly, then drive the bucket
 * access-list resource through plan, apply, refresh and destroy against a fake storage service.
 * Each resource test makes bucket "b1", applies a config through a harness, and compares the exact
 * sequence of requests with what the fake then holds. The state a harness keeps from one apply
 * decides whether the next is a create or an update, so the steps inside a test depend on their
 * order. Requests pile up in the fake until they are cleared, which is why tests clear them before
 * the step whose trace they check.
 */
#include "provider/storage/resource_storage_bucket_acl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/core/written_out_resources.h"
#include "provider/storage/bucket_test_support.h"
#include "testing/log_capture.h"

namespace provider::storage {
namespace {

using namespace storagetest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fake's first project number: its teams' entities.
const std::string kOwners = "project-owners-200000000001";
// Unlike the owners, these two teams are ordinary entries: an update or a destroy does delete
// them.
const std::string kEditors = "project-editors-200000000001";
const std::string kViewers = "project-viewers-200000000001";

TEST(RoleEntityPair, ParsingAndValidation) {
  struct Case {
    const char* text;
    bool valid;
    RoleEntity pair;  // when valid
  };
  // The count of colons alone decides: ":" passes with both sides empty, while "READER" has none
  // and "a:b:c" has two, so both fail.
  const Case cases[] = {
      {":", true, {"", ""}},
      {"READER:user-a@example.com", true, {"READER", "user-a@example.com"}},
      {"READER", false, {}},
      {"a:b:c", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::Result<RoleEntity> parsed = getRoleEntityPair(c.text);
    platform::vz::Diagnostics checked = validateRoleEntityPair(c.text, "role_entity.0");
    EXPECT_TRUE(checked.warnings.empty());
    if (c.valid) {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(*parsed, c.pair);
      EXPECT_TRUE(checked.errors.empty());
    } else {
      // The parser and the validator refuse the same texts but word it differently, and only the
      // validator's message ends with the offending text.
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().What(), "Error, each role entity pair must be formatted as ROLE:entity");
      ASSERT_EQ(checked.errors.size(), 1u);
      EXPECT_EQ(checked.errors[0].What(), std::string("Role entity pairs must be formatted as 'ROLE:entity': ") + c.text);
    }
  }
  // A text known to be good keeps its first two pieces.
  EXPECT_EQ(getValidatedRoleEntityPair("OWNER:user-a:extra"), (RoleEntity{"OWNER", "user-a"}));
}

// Entries are matched by entity, not by whole pair. Here "a" goes from R to W, so it is an update
// carrying the new role; "c" is only in the new list, so it is created; "b" is only in the old
// one, so it is removed with its old role. "o" goes from OWNER to READER and still lands in none
// of the three.
TEST(RoleEntityChange, CreatesUpdatesAndRemovesButNeverTheOwner) {
  auto change = getRoleEntityChange({"R:a", "R:b", "OWNER:o"}, {"W:a", "R:c", "READER:o"}, "o");
  ASSERT_TRUE(change) << change.error().What();
  EXPECT_THAT(change->update, ElementsAre(RoleEntity{"W", "a"}));
  EXPECT_THAT(change->create, ElementsAre(RoleEntity{"R", "c"}));
  EXPECT_THAT(change->remove, ElementsAre(RoleEntity{"R", "b"}));

  // An owner only in the old list is not removed either.
  auto kept = getRoleEntityChange({"OWNER:o", "R:a"}, {"R:a"}, "o");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->create.empty() && kept->update.empty() && kept->remove.empty());

  // A duplicate is judged by entity alone, so the same role twice, two different roles, and even
  // the owner twice are all refused. The old list is empty, which shows that the check concerns
  // the new list only.
  for (const std::vector<std::string>& twice :
       {std::vector<std::string>{"R:a", "W:a"}, {"R:a", "R:a"}, {"OWNER:o", "OWNER:o"}}) {
    auto refused = getRoleEntityChange({}, twice, "o");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().What(), "New state has duplicate Entity: " + getValidatedRoleEntityPair(twice[0]).Entity);
  }
}

// Harnesses made by one test share its fake service, so a second one finds the bucket as the first
// left it.
class BucketAclTest : public BucketTest {
 protected:
  platform::vz::Harness Acl() {
    return Of("zentara_storage_bucket_acl",
              *core::BuildWrittenOutResource("zentara_storage_bucket_acl", storageBucketAclOperations()));
  }
  // The bucket's own list on the fake, as pair texts.
  std::vector<std::string> Held(const std::string& bucket) const {
    // This looks at the fake's own record instead of sending a request. The bucket must exist,
    // since the pointer is used unchecked; a record without "acl" gives an empty list.
    std::vector<std::string> out;
    for (const json& e : storage->Bucket(bucket)->value("acl", json::array()))
      out.push_back(e.value("role", "") + ":" + e.value("entity", ""));
    return out;
  }
  // The bucket name is fixed, so a test has to make "b1" before it applies this config.
  static json Config(std::vector<std::string> pairs) { return {{"bucket", "b1"}, {"role_entity", pairs}}; }
};

TEST_F(BucketAclTest, CreateInsertsWhatIsMissingAndStoresTheWholeList) {
  MakeBucket("b1");
  auto h = Acl();
  // A new bucket already holds the owners', editors' and viewers' entries. Of these three pairs
  // only user-a's is missing, so exactly one insert is expected.
  const json config = Config({"OWNER:" + kEditors, "READER:" + kViewers, "READER:user-a@example.com"});
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  // The plan reads the list as the create does, then the create.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1/acl", "GET /b/b1/acl", "POST /b/b1/acl", "GET /b/b1/acl"}));
  EXPECT_EQ(SentBody("bucketAccessControls.insert"), J(R"({"entity": "user-a@example.com", "role": "READER"})"));
  EXPECT_EQ(h.State()->id, "b1-acl");
  // The owners' entry is stored too; a plan of the same list is empty.
  EXPECT_EQ(h.Get("role_entity"), json({"OWNER:" + kOwners, "OWNER:" + kEditors, "READER:" + kViewers,
                                        "READER:user-a@example.com"}));
  // The config still leaves out the owners' entry that the state now holds, and that difference
  // alone must not show up as a change.
  auto again = h.Plan(config);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);

  // With nothing to apply there is nothing to send, nor to read.
  cloud->ClearRequests();
  auto bare = Acl();
  ASSERT_TRUE(bare.Apply({{"bucket", "b1"}}));
  EXPECT_TRUE(cloud->Requests().empty());
  EXPECT_EQ(bare.State()->id, "b1-acl");
}

TEST_F(BucketAclTest, PredefinedListsAreAppliedToTheBucketRecord) {
  MakeBucket("b1");
  auto h = Acl();
  auto applied = h.Apply({{"bucket", "b1"}, {"predefined_acl", "publicRead"}, {"default_acl", "projectPrivate"}});
  ASSERT_TRUE(applied) << applied.error().What();
  // Each predefined list goes out in its own PUT, directly after a GET of the bucket, because the
  // record just read is the body sent back. One more GET comes before these two pairs. No "/acl"
  // read follows, as the config has no role_entity.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1", "GET /b/b1", "PUT /b/b1?predefinedAcl=publicRead",
                                               "GET /b/b1", "PUT /b/b1?predefinedDefaultObjectAcl=projectPrivate"}));
  // The record goes back as it was read.
  EXPECT_EQ(J(Calls("buckets.update").at(0).body)["location"], "US");
  // A predefined list replaces the old entries rather than adding to them: the editors and viewers
  // are gone.
  EXPECT_EQ(Held("b1"), (std::vector<std::string>{"OWNER:" + kOwners, "READER:allUsers"}));
  EXPECT_EQ(storage->Bucket("b1")->at("defaultObjectAcl").size(), 3u);

  // The default list alone is an update.
  cloud->ClearRequests();
  // predefined_acl keeps its value, so it is not sent again and a single GET and PUT remain.
  auto changed = h.Apply({{"bucket", "b1"}, {"predefined_acl", "publicRead"}, {"default_acl", "publicRead"}});
  ASSERT_TRUE(changed) << changed.error().What();
  EXPECT_FALSE(changed->RequiresNew());
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1", "PUT /b/b1?predefinedDefaultObjectAcl=publicRead"}));
  EXPECT_EQ(storage->Bucket("b1")->at("defaultObjectAcl"), J(R"([{"entity": "allUsers", "role": "READER"}])"));
}

TEST_F(BucketAclTest, UpdateReplacesChangedRolesAndNeverRemovesTheOwnersEntry) {
  MakeBucket("b1");
  auto h = Acl();
  ASSERT_TRUE(h.Apply(Config({"OWNER:" + kEditors, "READER:" + kViewers, "READER:user-a"})));
  cloud->ClearRequests();
  torvane_testing::LogCapture log(1);
  // user-a's role changes, the viewers go, user-c comes, and the owners'
  // entry, left out, stays.
  const json config = Config({"OWNER:" + kEditors, "WRITER:user-a", "READER:user-c"});
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  // A role change is a delete of the entity followed by an insert with the new role, so the first
  // POST is user-a's and the second user-c's. Changed entries come first, then new ones, then
  // removals.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1", "DELETE /b/b1/acl/user-a", "POST /b/b1/acl",
                                               "POST /b/b1/acl", "DELETE /b/b1/acl/" + kViewers, "GET /b/b1/acl"}));
  EXPECT_EQ(Held("b1"),
            (std::vector<std::string>{"OWNER:" + kOwners, "OWNER:" + kEditors, "WRITER:user-a", "READER:user-c"}));
  EXPECT_TRUE(log.Has("[WARN]: Skipping OWNER-" + kOwners + "; not deleting owner ACL.")) << log.All();
  auto again = h.Plan(config);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty()) << DiffText(*again);

  // The owners keep "OWNER" even when the list gives them another role.
  cloud->ClearRequests();
  // The plan does see a difference here, so the update runs, but it comes down to two reads and no
  // write.
  auto demoted = h.Apply(Config({"READER:" + kOwners, "OWNER:" + kEditors, "WRITER:user-a", "READER:user-c"}));
  ASSERT_TRUE(demoted) << demoted.error().What();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1", "GET /b/b1/acl"}));
  EXPECT_EQ(Held("b1")[0], "OWNER:" + kOwners);
}

TEST_F(BucketAclTest, UpdateOfTheListAndTheDefaultListSendsBoth) {
  MakeBucket("b1");
  auto h = Acl();
  ASSERT_TRUE(h.Apply(Config({"OWNER:" + kEditors, "READER:" + kViewers})));
  cloud->ClearRequests();
  json config = Config({"OWNER:" + kEditors, "READER:" + kViewers, "READER:user-a"});
  config["default_acl"] = "publicRead";
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  // The entry is inserted first, and the bucket is read again before the PUT, so the record sent
  // back was read after the insert. The editors and viewers are unchanged and cause no request.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1", "POST /b/b1/acl", "GET /b/b1",
                                               "PUT /b/b1?predefinedDefaultObjectAcl=publicRead", "GET /b/b1/acl"}));
  EXPECT_EQ(storage->Bucket("b1")->at("defaultObjectAcl"), J(R"([{"entity": "allUsers", "role": "READER"}])"));
}

TEST_F(BucketAclTest, PlanDropsOnlyChangesThatLeaveTheListAsItIs) {
  MakeBucket("b1");
  auto h = Acl();
  ASSERT_TRUE(h.Apply(Config({"OWNER:" + kEditors, "READER:" + kViewers, "READER:user-a"})));
  // The stored list: owners, editors, viewers, user-a.
  struct Case {
    const char* name;
    std::vector<std::string> planned;
    bool change;
  };
  // What counts is the set of entries once the owners' one is allowed for. Reordering three pairs
  // still covers all four stored entries. The last case has three valid stored entries, the
  // owners' among them, but lacks user-a, so adding the owners' entry must not hide that loss.
  const Case cases[] = {
      {"reordered", {"READER:user-a", "READER:" + kViewers, "OWNER:" + kEditors}, false},
      {"with the owners' entry", {"OWNER:" + kOwners, "READER:user-a", "OWNER:" + kEditors, "READER:" + kViewers},
       false},
      {"a trailing entry dropped", {"OWNER:" + kEditors, "READER:" + kViewers}, true},
      {"an entry changed", {"OWNER:" + kEditors, "READER:" + kViewers, "WRITER:user-a"}, true},
      {"an entry appended", {"OWNER:" + kEditors, "READER:" + kViewers, "READER:user-a", "READER:user-b"}, true},
      {"an entry replaced by the owners'", {"OWNER:" + kOwners, "OWNER:" + kEditors, "READER:" + kViewers}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = h.Plan(Config(c.planned));
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_EQ(!plan->Empty(), c.change) << DiffText(*plan);
  }
}

TEST_F(BucketAclTest, DeleteRemovesEveryEntryButTheOwnersAndImportIsRefused) {
  MakeBucket("b1");
  auto h = Acl();
  ASSERT_TRUE(h.Apply(Config({"OWNER:" + kEditors, "READER:" + kViewers, "READER:user-a"})));
  auto imported = h.Import("b1-acl");
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().What(), "resource zentara_storage_bucket_acl doesn't support import");

  cloud->ClearRequests();
  // An entry someone else removed already counts as deleted.
  cloud->Script({.method = "bucketAccessControls.delete", .path = "/b/b1/acl/user-a"},
                Answer::Error(404, "Not Found", "notFound"));
  // The scripted 404 answers in place of the fake's own delete, so the destroy succeeds and the
  // state is dropped while user-a's entry is still held below.
  ASSERT_TRUE(h.Destroy());
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /b/b1", "DELETE /b/b1/acl/" + kEditors,
                                               "DELETE /b/b1/acl/" + kViewers, "DELETE /b/b1/acl/user-a"}));
  EXPECT_EQ(Held("b1"), (std::vector<std::string>{"OWNER:" + kOwners, "READER:user-a"}));
  EXPECT_FALSE(h.Exists());
}

TEST_F(BucketAclTest, Failures) {
  MakeBucket("b1");
  const Answer refused = Answer::Error(403, "Access denied.", "forbidden");
  const std::string denied = "Error 403: Access denied., forbidden";

  auto h = Acl();
  cloud->Script({.method = "bucketAccessControls.list"}, refused);
  // The first list request of an apply is the plan's, so the refusal is met there, before the
  // create starts.
  auto unlisted = h.Apply(Config({"READER:user-a"}));
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error().What(), "Error retrieving current ACLs: " + denied);

  // The list has no element validator: a malformed pair fails the create.
  auto malformed = h.Apply(Config({"READER"}));
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().What(), "Error, each role entity pair must be formatted as ROLE:entity");

  // One entity twice, also with two roles or for the owners, is refused
  // at plan: the service keeps one entry per entity.
  for (const std::vector<std::string>& twice : {std::vector<std::string>{"READER:allUsers", "READER:allUsers"},
                                                {"READER:user-a", "OWNER:" + kEditors, "WRITER:user-a"},
                                                {"OWNER:" + kOwners, "READER:" + kOwners}}) {
    SCOPED_TRACE(twice.front());
    cloud->ClearRequests();
    auto duplicate = h.Plan(Config(twice));
    ASSERT_FALSE(duplicate);
    // In each of these lists the last pair repeats an earlier entity, so it names the one the
    // message must report.
    const std::string entity = getValidatedRoleEntityPair(twice.back()).Entity;
    EXPECT_THAT(duplicate.error().What(), HasSubstr("New state has duplicate Entity: " + entity));
    EXPECT_TRUE(cloud->Requests().empty());
  }

  cloud->Script({.method = "bucketAccessControls.insert"}, refused);
  auto uninserted = h.Apply(Config({"READER:user-a"}));
  ASSERT_FALSE(uninserted);
  EXPECT_EQ(uninserted.error().What(), "Error updating ACL for bucket b1: " + denied);

  // The refused insert added nothing, so the bucket still has its first three entries and this
  // create has nothing to insert.
  auto created = Acl();
  ASSERT_TRUE(created.Apply(Config({"OWNER:" + kEditors, "READER:" + kViewers})));
  // A pair of another form is refused by the plan, before any request.
  for (const char* pair : {"a:b:c", "READER-allUsers"}) {
    SCOPED_TRACE(pair);
    cloud->ClearRequests();
    auto badUpdate = created.Plan(Config({"OWNER:" + kEditors, pair}));
    ASSERT_FALSE(badUpdate);
    EXPECT_EQ(badUpdate.error().What(), "Error, each role entity pair must be formatted as ROLE:entity");
    EXPECT_TRUE(cloud->Requests().empty());
  }

  cloud->Script({.method = "buckets.get"}, refused);
  // Leaving out the viewers makes this a real update, whose first request is the bucket read that
  // is refused. The state survives the failure, so the destroy below still has something to
  // delete.
  auto unread = created.Apply(Config({"OWNER:" + kEditors}));
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().What(), "Error reading bucket \"b1\": " + denied);

  cloud->Script({.method = "buckets.get"}, refused);
  auto undeleted = created.Destroy();
  ASSERT_FALSE(undeleted);
  EXPECT_EQ(undeleted.error().What(), "Error retrieving bucket \"b1\": " + denied);

  // A bucket that is gone takes its list with it.
  cloud->Remove("b/b1");
  // A missing bucket is not an error for a refresh: it succeeds and the resource leaves the state.
  ASSERT_TRUE(created.Refresh());
  EXPECT_FALSE(created.Exists());
}

// Writes hold "storage/buckets/<bucket>" from before their first request
// until their final read has ended: the lock lines of the log frame every
// request.
TEST_F(BucketAclTest, WritesHoldTheBucketLockUntilTheirReadEnds) {
  MakeBucket("b1");
  auto h = Acl();
  // A failed ASSERT inside the lambda ends only the lambda, not the test, so the comparison of
  // events below still runs on whatever was collected.
  const std::vector<std::string> events = LockEvents("storage/buckets/b1", [&] {
    ASSERT_TRUE(h.Apply(Config({"OWNER:" + kEditors, "READER:" + kViewers, "READER:user-a"})));
    // Swapping user-a for user-b is an insert and a removal, not a role change, so the POST comes
    // before the DELETE. The destroy after it has no closing read and unlocks after its last
    // delete.
    ASSERT_TRUE(h.Apply(Config({"OWNER:" + kEditors, "READER:" + kViewers, "READER:user-b"})));
    ASSERT_TRUE(h.Destroy());
  });
  // The create's read at plan takes no lock: it writes nothing.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "served GET /b/b1/acl",
                        "locked", "served GET /b/b1/acl", "served POST /b/b1/acl", "served GET /b/b1/acl", "unlocking",
                        "locked", "served GET /b/b1", "served POST /b/b1/acl", "served DELETE /b/b1/acl/user-a",
                        "served GET /b/b1/acl", "unlocking",
                        "locked", "served GET /b/b1", "served DELETE /b/b1/acl/" + kEditors,
                        "served DELETE /b/b1/acl/" + kViewers, "served DELETE /b/b1/acl/user-b", "unlocking"}));
}

}  // namespace
}  // namespace provider::storage

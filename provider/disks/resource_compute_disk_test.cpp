/*
 * Drives the disk resource through plan, apply, refresh, import and destroy against a fake cloud,
 * and checks both the requests sent and the state kept. Most tests follow one path: apply a
 * configuration, inspect the create body, rewrite the cloud's record into the form the service
 * would answer, refresh, then plan again and expect no change. The rewritten record reaches the
 * state only through Put followed by Refresh, so a plan made before both would compare against the
 * old state. ClearRequests separates the calls of one step from those before it. The last test
 * calls the size comparison directly, with no cloud.
 */
#include "provider/disks/resource_compute_disk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/constants.h"
#include "platform/env.h"
#include "provider/disks/disk_test_support.h"
#include "testing/log_capture.h"
#include "provider/core/engine_test_support.h"

namespace provider::disks {
namespace {

using disktest::Paths;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::OperationScript;

using provider::core::DebugLog;

// One constant serves the request, the search of the log and the state check, so all three compare
// the same text.
constexpr char kRawKey[] = "SGVyZSBpcyBhIHNlY3JldCBrZXkgb2YgMzIgYnl0ZXM=";

// GoogleTest builds a new fixture object for each test, so the cloud's records, the state and the
// recorded requests do not carry over from one test to the next.
class ZonalDisk : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
  // provider that did not start.
  void SetUp() override { ASSERT_TRUE(disktest::StartDisk(f, kComputeDisk)); }
  // The root of the links the service answers.
  std::string Root() const { return torvane_testing::fakecloud::ComputeLinkRoot(); }
  // Keeps the recorded methods in order but drops operation polls and disk reads, so a test can
  // compare the changes alone: disks.get, disks.setLabels, operations.get, disks.resize becomes
  // disks.setLabels, disks.resize. Reads of other kinds, such as instances.get, stay in the list.
  std::vector<std::string> Verbs() const {
    std::vector<std::string> out;
    for (const std::string& m : f.Methods())
      if (m != "operations.get" && m != "disks.get") out.push_back(m);
    return out;
  }
  core::EngineFixture f;
};

TEST_F(ZonalDisk, CreateResolvesTheImageAndSendsLinksAndTheNextPlanIsEmpty) {
  DebugLog debug;
  // The family exists only in debian-images and not in project p, so the short form
  // "family/debian-11" has to be resolved to another project. The image it answers with,
  // debian-11-v7, returns below as the link in the stored disk.
  f.cloud->Put("compute/v1/projects/debian-images/global/images/family/debian-11", {{"name", "debian-11-v7"}});
  const json config = {{"name", "d"},
                       {"zone", "z"},
                       {"type", "pd-ssd"},
                       {"image", "family/debian-11"},
                       {"disk_encryption_key", {{{"raw_key", kRawKey}}}}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  const json sent = f.Sent("disks.create");
  // Short names go out as paths: the type under the disk's zone, the zone itself under global. The
  // image goes out as the family's path, not as debian-11-v7.
  EXPECT_EQ(sent["type"], "projects/p/zones/z/diskTypes/pd-ssd");
  EXPECT_EQ(sent["zone"], "projects/p/global/zones/z");
  EXPECT_EQ(sent["sourceImage"], "projects/debian-images/global/images/family/debian-11");
  EXPECT_EQ(sent["diskEncryptionKey"], (json{{"rawKey", kRawKey}}));
  EXPECT_EQ(f.h->State()->id, "projects/p/zones/z/disks/d");
  EXPECT_EQ(f.h->Attr("type"), "pd-ssd");
  EXPECT_EQ(f.h->Attr("zone"), "z");
  EXPECT_TRUE(debug.log.Has("[DEBUG] Image name resolved to: projects/debian-images/global/images/family/debian-11"));
  // This check and the next belong together: the key's absence would prove nothing if the request
  // body had not been logged at all.
  EXPECT_EQ(debug.log.All().find(kRawKey), std::string::npos) << "no log line holds the raw key: " << debug.log.All();
  EXPECT_TRUE(debug.log.Has("rawKey")) << "the request body was logged, masked";

  // The cloud answers with the full link of the family's image and the
  // key's digest, never the raw key.
  const std::string path = "compute/v1/projects/p/zones/z/disks/d";
  // This is a copy of the cloud's record, so the edits below count only once Put writes it back.
  json stored = *f.cloud->Resource(path);
  stored["sourceImage"] = "https://" + std::string(platform::constants::ComputeSelfLinkHost) +
                          "/compute/v1/projects/debian-images/global/images/debian-11-v7";
  // The assignment replaces the whole object, so rawKey is gone from the record and the raw key
  // expected after the refresh can come only from the earlier state.
  stored["diskEncryptionKey"] = {{"sha256", "digest"}};
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("disk_encryption_key.0.raw_key"), kRawKey) << "a read keeps the raw key";
  EXPECT_EQ(f.h->Attr("disk_encryption_key.0.sha256"), "digest");
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  // Three differences must be seen as none here: the family against the link of debian-11-v7, the
  // short type and zone against their paths, and the configured raw key against a record that
  // holds only a digest.
  EXPECT_TRUE(again->Empty());
}

// Policies attached after the create (by the attachment type) are the
// service's: a list written empty asks for none at creation, as a list left
// out does, and replaces no disk; a policy named in the list still does.
TEST_F(ZonalDisk, PoliciesAttachedLaterReplaceTheDiskOnlyForAPolicyTheListNames) {
  const json config = {{"name", "d"}, {"zone", "z"}, {"resource_policies", json::array()}};
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_FALSE(f.Sent("disks.create").contains("resourcePolicies"));
  const std::string path = "compute/v1/projects/p/zones/z/disks/d";
  json stored = *f.cloud->Resource(path);
  // The configuration below names this policy just "daily", so the short name has to compare equal
  // to this full link for that case to plan nothing.
  stored["resourcePolicies"] = {Root() + "projects/p/regions/z/resourcePolicies/daily"};
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  // The policy must be in the state before the cases run. Without it, the left-out and empty lists
  // would plan nothing for the wrong reason.
  ASSERT_EQ(f.h->Attr("resource_policies.#"), "1");

  const struct {
    json policies;  // null: left out
    bool replaces;
  } cases[] = {
      {nullptr, false},
      {json::array(), false},
      {json::array({"daily"}), false},
      {json::array({"weekly"}), true},
      {json::array({"daily", "weekly"}), true},
  };
  // The loop only plans and applies nothing, so each case is compared with the same state, a disk
  // holding "daily".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policies.dump());
    json planned = {{"name", "d"}, {"zone", "z"}};
    // A null stands for a key left out of the configuration altogether, which is a different input
    // from an empty list.
    if (!c.policies.is_null()) planned["resource_policies"] = c.policies;
    auto plan = f.h->Plan(planned);
    ASSERT_TRUE(plan) << plan.error().Message();
    // One missing policy is enough: "daily" is attached, but the list of "daily" and "weekly"
    // still replaces the disk because "weekly" is not.
    EXPECT_EQ(plan->RequiresNew(), c.replaces);
    // RequiresNew being false would also allow an update in place, so the plan has to be empty as
    // well.
    if (!c.replaces) {
      EXPECT_TRUE(plan->Empty());
    }
  }
  // A disk replaced for another change is made with the list as written.
  f.cloud->ClearRequests();
  // The new description forces the replacement while the state still holds "daily". That policy
  // must not be carried into the new disk's create, which asks for what the configuration wrote.
  ASSERT_TRUE(f.h->Apply({{"name", "d"}, {"zone", "z"}, {"description", "new"}, {"resource_policies", json::array()}}));
  EXPECT_FALSE(f.Sent("disks.create").contains("resourcePolicies")) << f.Sent("disks.create").dump();
}

TEST_F(ZonalDisk, ADiskFromASnapshotAsksForItAndAnotherSnapshotReplacesTheDisk) {
  // No zone is given, so the disk lands in the provider's own, north1-a, as the path below shows.
  // The snapshot's path has no zone in it.
  const json config = {{"name", "d"},
                       {"snapshot", "snap-1"},
                       {"source_snapshot_encryption_key", {{{"raw_key", kRawKey}}}}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  const json sent = f.Sent("disks.create");
  EXPECT_EQ(sent["sourceSnapshot"], "projects/p/global/snapshots/snap-1") << sent.dump();
  EXPECT_EQ(sent["sourceSnapshotEncryptionKey"], (json{{"rawKey", kRawKey}}));
  EXPECT_FALSE(sent.contains("sourceImage"));

  // The cloud answers with the snapshot's full link and its id.
  const std::string path = "compute/v1/projects/p/zones/north1-a/disks/d";
  const std::string link = "https://" + std::string(platform::constants::ComputeSelfLinkHost) +
                           "/compute/v1/projects/p/global/snapshots/snap-1";
  json stored = *f.cloud->Resource(path);
  stored["sourceSnapshot"] = link;
  stored["sourceSnapshotId"] = "4242";
  stored["sourceSnapshotEncryptionKey"] = {{"sha256", "digest"}};
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  // The state takes the link as the service wrote it, so the match with the configured "snap-1"
  // has to be made when planning, not when reading.
  EXPECT_EQ(f.h->Attr("snapshot"), link);
  EXPECT_EQ(f.h->Attr("source_snapshot_id"), "4242");
  EXPECT_EQ(f.h->Attr("source_snapshot_encryption_key.0.raw_key"), kRawKey);
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << "the name and the link are one snapshot";

  json other = config;
  other["snapshot"] = "snap-2";
  auto replace = f.h->Plan(other);
  ASSERT_TRUE(replace) << replace.error().Message();
  // The list of keys shows that the snapshot alone forces the replacement: the key's digest and
  // the snapshot's id, both set by the service, add nothing to it.
  EXPECT_EQ(replace->RequiresNewKeys(), (std::vector<std::string>{"snapshot"}));
}

// The read cuts the version off: a name ending in cryptoKeys/k/cryptoKeyVersions/3 is stored as
// the one ending in cryptoKeys/k. Otherwise the stored key would differ from the configured one.
TEST_F(ZonalDisk, AKmsKeyReadBackAsAKeyVersionIsStoredAsTheKey) {
  const std::string key = "projects/p/locations/global/keyRings/r/cryptoKeys/k";
  const json config = {{"name", "d"}, {"disk_encryption_key", {{{"kms_key_self_link", key}}}}};
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(f.Sent("disks.create")["diskEncryptionKey"], (json{{"kmsKeyName", key}}));
  const std::string path = "compute/v1/projects/p/zones/north1-a/disks/d";
  json stored = *f.cloud->Resource(path);
  stored["diskEncryptionKey"] = {{"kmsKeyName", key + "/cryptoKeyVersions/3"}};
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("disk_encryption_key.0.kms_key_self_link"), key);
  EXPECT_EQ(f.h->Attr("disk_encryption_key.0.raw_key"), "");
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());
}

// The steps build on one another: the disk starts at 100, the two plans leave it there, and the
// applies take it to 200 and then 300. Moving a step changes what the later ones compare with.
TEST_F(ZonalDisk, SizeGrowsInPlaceShrinksByReplacementAndLabelsGoFirst) {
  ASSERT_TRUE(f.h->Apply({{"name", "d"}, {"size", 100}, {"labels", {{"a", "1"}}}}));

  auto shrink = f.h->Plan({{"name", "d"}, {"size", 50}, {"labels", {{"a", "1"}}}});
  ASSERT_TRUE(shrink) << shrink.error().Message();
  EXPECT_TRUE(shrink->RequiresNew());
  auto dropped = f.h->Plan({{"name", "d"}, {"labels", {{"a", "1"}}}});
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->Empty()) << "a size the configuration drops keeps the stored one";

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply({{"name", "d"}, {"size", 200}, {"labels", {{"a", "1"}}}}));
  // The labels are the same as before, so no setLabels call may appear beside the resize.
  EXPECT_EQ(Verbs(), (std::vector<std::string>{"disks.resize"}));
  EXPECT_EQ(f.Sent("disks.resize"), (json{{"sizeGb", 200}}));
  EXPECT_EQ(f.h->Attr("size"), "200");

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply({{"name", "d"}, {"size", 300}, {"labels", {{"a", "2"}}}}));
  // Both fields change in one apply, and the vector comparison also fixes their order: labels,
  // then size.
  EXPECT_EQ(Verbs(), (std::vector<std::string>{"disks.setLabels", "disks.resize"}));

  // Removing every label sends the fingerprint alone.
  f.cloud->ClearRequests();
  // Read before the apply, because the request must carry the fingerprint the state held when the
  // change began.
  const std::string fingerprint = f.h->Attr("label_fingerprint");
  ASSERT_TRUE(f.h->Apply({{"name", "d"}, {"size", 300}}));
  EXPECT_EQ(f.Sent("disks.setLabels"), (json{{"labelFingerprint", fingerprint}}));
  EXPECT_EQ(f.h->Attr("labels.a"), "");

  // A failing resize keeps the old size.
  f.cloud->Script({.method = "disks.resize"}, Answer::Error(400, "too big", "invalid"));
  auto failed = f.h->Apply({{"name", "d"}, {"size", 400}});
  ASSERT_FALSE(failed);
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message begins with the disk's id and leaves the service's own text after it open.
  EXPECT_EQ(failed.error().Message().rfind("Error updating Disk \"projects/p/zones/north1-a/disks/d\": ", 0), 0u)
      << failed.error().Message();
  // The size must stay at 300, since a stored 400 would make the next plan believe the resize had
  // been done.
  EXPECT_EQ(f.h->Attr("size"), "300");
}

TEST_F(ZonalDisk, DeleteDetachesEveryUserFirst) {
  DebugLog debug;
  ASSERT_TRUE(f.h->Apply({{"name", "d"}}));
  const std::string path = "compute/v1/projects/p/zones/north1-a/disks/d";
  const std::string self = Root() + "projects/p/zones/north1-a/disks/d";
  // Puts an instance with the given disks into the cloud and returns its link, in the form the
  // disk's list of users holds.
  auto vm = [&](const std::string& name, json disks) {
    f.cloud->Put("compute/v1/projects/p/zones/north1-a/instances/" + name,
                 {{"name", name}, {"zone", Root() + "projects/p/zones/north1-a"}, {"disks", std::move(disks)}});
    return Root() + "projects/p/zones/north1-a/instances/" + name;
  };
  const std::string one = vm("vm1", {{{"source", self}, {"deviceName", "data"}}});
  // The disk is second in this instance's list, behind another one, so the detach has to find the
  // device by its source. Taking the first entry would detach "x".
  const std::string two = vm("vm2", {{{"source", "projects/p/zones/north1-a/disks/other"}, {"deviceName", "x"}},
                                     {{"source", self}, {"deviceName", "second"}}});
  // This instance is listed as a user but never put into the cloud, so reading it finds nothing.
  const std::string gone = Root() + "projects/p/zones/north1-a/instances/vm3";
  json stored = *f.cloud->Resource(path);
  stored["users"] = {one, gone, two};
  f.cloud->Put(path, stored);
  f.cloud->ClearRequests();

  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
  // The order is the point: the disk is read, then every user in the order listed, and only then
  // does the first detach go out. Each detach is polled before the next call, and the delete comes
  // last. The poll entries are taken from the recorded list itself, so they hold a place in the
  // sequence without fixing the text.
  EXPECT_EQ(Paths(f), (std::vector<std::string>{
                          "GET projects/p/zones/north1-a/disks/d",
                          "GET projects/p/zones/north1-a/instances/vm1",
                          "GET projects/p/zones/north1-a/instances/vm3",
                          "GET projects/p/zones/north1-a/instances/vm2",
                          "POST projects/p/zones/north1-a/instances/vm1/detachDisk",
                          Paths(f)[5],  // the detach's operation poll
                          "POST projects/p/zones/north1-a/instances/vm2/detachDisk",
                          Paths(f)[7],
                          "DELETE projects/p/zones/north1-a/disks/d",
                          Paths(f)[9],
                      }));
  auto detaches = f.Calls("instances.detachDisk");
  // A fatal check, because the lines below index both entries.
  ASSERT_EQ(detaches.size(), 2u);
  EXPECT_EQ(detaches[0].query.find("deviceName")->second, "data");
  EXPECT_EQ(detaches[1].query.find("deviceName")->second, "second");
  EXPECT_TRUE(detaches[0].body.empty());
  EXPECT_TRUE(debug.log.Has("[WARN] instance \"" + gone + "\" not found, not bothering to detach disks"));
  // Of the two disks on vm2 only the matching one is gone; the other stays attached.
  EXPECT_EQ((*f.cloud->Resource("compute/v1/projects/p/zones/north1-a/instances/vm2"))["disks"].size(), 1u);
}

TEST_F(ZonalDisk, AnInstanceDeletedWhileDetachingIsSkippedAndAGoneDiskSendsNothingElse) {
  DebugLog debug;
  ASSERT_TRUE(f.h->Apply({{"name", "d"}}));
  const std::string path = "compute/v1/projects/p/zones/north1-a/disks/d";
  const std::string user = Root() + "projects/p/zones/north1-a/instances/vm1";
  // Writes the whole instance anew, so the second round starts with the disk attached whatever the
  // first destroy did to it. The zone is a bare name here, where the test above gives a link.
  auto attach = [&] {
    f.cloud->Put("compute/v1/projects/p/zones/north1-a/instances/vm1",
                 {{"name", "vm1"},
                  {"zone", "north1-a"},
                  {"disks", {{{"source", Root() + "projects/p/zones/north1-a/disks/d"}, {"deviceName", "data"}}}}});
  };
  attach();
  json stored = *f.cloud->Resource(path);
  stored["users"] = {user};
  f.cloud->Put(path, stored);
  // Scripted after the apply so that the failure falls on the detach, the first operation the
  // destroy starts, and not on the create.
  f.cloud->ScriptOperation({.polls = 0, .error = {{"errors", {{{"code", "RESOURCE_NOT_FOUND"}, {"message", "gone"}}}}}});
  auto destroyed = f.h->Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().Message();
  EXPECT_TRUE(debug.log.Has("[WARN] instance \"vm1\" was deleted while awaiting detach"));
  // The instance's disappearance counts as detached, so the destroy goes on to delete the disk.
  EXPECT_FALSE(f.cloud->Resource(path));

  // Another failure of the detach keeps the disk.
  ASSERT_TRUE(f.h->Apply({{"name", "d"}}));
  attach();
  // The first round deleted the disk, so the record is read again after the new apply and its
  // users are set once more.
  stored = *f.cloud->Resource(path);
  stored["users"] = {user};
  f.cloud->Put(path, stored);
  // Only the error code differs from the first round. This one ends the destroy before the delete,
  // so both the cloud's record and the state remain.
  f.cloud->ScriptOperation({.polls = 0, .error = {{"errors", {{{"code", "QUOTA_EXCEEDED"}, {"message", "busy"}}}}}});
  EXPECT_FALSE(f.h->Destroy());
  EXPECT_TRUE(f.cloud->Resource(path));
  EXPECT_TRUE(f.h->Exists());

  // The disk vanishes from the cloud while the state still has it. Its record is what names the
  // users, so vm1 is not read: one GET settles the destroy.
  f.cloud->Remove(path);
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_EQ(Paths(f), (std::vector<std::string>{"GET projects/p/zones/north1-a/disks/d"}));
}

TEST_F(ZonalDisk, ImportTakesEveryFormWithTheProvidersDefaults) {
  // The three disks differ in project, zone and name, so an id filled in with the wrong default
  // would not find its disk. "z3/d3" needs project p added, and "d1" needs both p and north1-a.
  f.cloud->Put("compute/v1/projects/o/zones/z2/disks/d2", {{"name", "d2"}, {"zone", "z2"}});
  f.cloud->Put("compute/v1/projects/p/zones/z3/disks/d3", {{"name", "d3"}, {"zone", "z3"}});
  f.cloud->Put("compute/v1/projects/p/zones/north1-a/disks/d1", {{"name", "d1"}, {"zone", "north1-a"}});
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"projects/o/zones/z2/disks/d2", "projects/o/zones/z2/disks/d2"},
      {"o/z2/d2", "projects/o/zones/z2/disks/d2"},
      {"z3/d3", "projects/p/zones/z3/disks/d3"},
      {"d1", "projects/p/zones/north1-a/disks/d1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto imported = f.h->Import(c.id);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, c.want);
  }
}

// An image that resolves to nothing is refused at plan, as the create
// would refuse it: a disk replaced for a typo in its image is kept, and
// nothing but the reads that resolve the image is sent.
TEST_F(ZonalDisk, AnImageThatResolvesToNothingIsRefusedAtPlanAndTheDiskIsKept) {
  // The correctly spelled image exists, so the first apply makes the disk that the misspelled one
  // must not cost.
  f.cloud->Put("compute/v1/projects/p/global/images/app-base", {{"name", "app-base"}});
  ASSERT_TRUE(f.h->Apply({{"name", "d"}, {"zone", "z"}, {"image", "app-base"}}));
  f.cloud->ClearRequests();
  const json typo = {{"name", "d"}, {"zone", "z"}, {"image", "app-bsae"}};
  auto plan = f.h->Plan(typo);
  ASSERT_FALSE(plan);
  EXPECT_THAT(plan.error().What(), ::testing::HasSubstr("Error resolving image name 'app-bsae'"));
  auto applied = f.h->Apply(typo);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(f.h->Exists());
  EXPECT_TRUE(f.cloud->Resource("compute/v1/projects/p/zones/z/disks/d"));
  // Covers the refused plan and the refused apply together, as the requests were cleared before
  // both. Any create or delete would show here as a method with another ending.
  for (const std::string& m : f.Methods()) EXPECT_TRUE(m.ends_with(".get") || m.ends_with(".getFromFamily")) << m;
}

// A disk made from a family holds the link of the image the family
// resolved to: that image counts as the family whatever its name, as the
// service's record of it says; an image of another family does not.
TEST_F(ZonalDisk, TheImageAFamilyResolvedToCountsAsTheFamily) {
  const std::string images = "compute/v1/projects/p/global/images/";
  // The same image is stored twice, under its own name and as the family's answer, and both
  // records name fam-a. "img-2" has nothing in common with that name, so only the recorded family
  // can link them.
  f.cloud->Put(images + "img-2", {{"name", "img-2"}, {"family", "fam-a"}});
  f.cloud->Put(images + "family/fam-a", {{"name", "img-2"}, {"family", "fam-a"}});
  f.cloud->Put(images + "other", {{"name", "other"}, {"family", "fam-b"}});
  const json config = {{"name", "d"}, {"zone", "z"}, {"image", "fam-a"}};
  ASSERT_TRUE(f.h->Apply(config));
  const std::string path = "compute/v1/projects/p/zones/z/disks/d";
  const std::string link = "https://" + std::string(platform::constants::ComputeSelfLinkHost) + "/compute/v1/projects/p/global/images/";
  // Both rounds use the same disk and only plan, so nothing is replaced in between. The first
  // points its source at an image of fam-a, the second at one of fam-b.
  for (const auto& [image, replaced] : {std::pair{"img-2", false}, std::pair{"other", true}}) {
    SCOPED_TRACE(image);
    json stored = *f.cloud->Resource(path);
    stored["sourceImage"] = link + image;
    f.cloud->Put(path, stored);
    ASSERT_TRUE(f.h->Refresh());
    // Four spellings of one family, from the bare name to the path with its project, must all give
    // the same answer.
    for (const char* form : {"fam-a", "family/fam-a", "global/images/family/fam-a", "projects/p/global/images/family/fam-a"}) {
      auto plan = f.h->Plan({{"name", "d"}, {"zone", "z"}, {"image", form}});
      ASSERT_TRUE(plan) << plan.error().What();
      EXPECT_EQ(!plan->Empty(), replaced) << form;
    }
  }
}

// The first value is the old size and the second the new: 100 to 50 is a shrinkage, while 100 to
// 100 and 100 to 200 are not. A null on either side is an unknown size and never counts as one, so
// it cannot force a replacement.
TEST(IsDiskShrinkage, HoldsOnlyForASmallerKnownSize) {
  const platform::vz::Meta meta{};
  EXPECT_TRUE(isDiskShrinkage(json(100), json(50), meta));
  EXPECT_FALSE(isDiskShrinkage(json(100), json(100), meta));
  EXPECT_FALSE(isDiskShrinkage(json(100), json(200), meta));
  EXPECT_FALSE(isDiskShrinkage(json(nullptr), json(50), meta));
  EXPECT_FALSE(isDiskShrinkage(json(100), json(nullptr), meta));
}

}  // namespace
}  // namespace provider::disks

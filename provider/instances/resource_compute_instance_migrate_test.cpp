/*
 * Runs stored instance states of old schema versions through the migration against a fake cloud
 * and checks the attributes, errors and requests that come out. The fixture's harness supplies the
 * provider meta that Migrate passes on. PutLiveInstance sets up the instance and the two-page disk
 * listing read by the step from 3 to 4, so a test that goes through that step needs an instance in
 * place first, unless a failed read is what it wants. Two table tests cover rewrites and failures;
 * the others follow one state each.
 */
#include "provider/instances/resource_compute_instance_migrate.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/hash.h"
#include "provider/core/config.h"
#include "provider/core/validation.h"
#include "provider/instances/instance_cloud_test_support.h"
#include "provider/instances/resource_compute_instance.h"
#include "testing/log_capture.h"

namespace provider::instances {
namespace {

using cloudtest::Answer;
using cloudtest::json;
using platform::vz::FlatMap;
using platform::vz::InstanceState;

// Computes the number that ends a scope's flat key, as N in service_account.0.scopes.N. Calling
// the real hash keeps the expected keys in step with it; numbers written out here would break
// whenever the hash changed.
std::string ScopeCode(const std::string& scope) {
  return std::to_string(platform::vz::SetCode(core::stringScopeHashcode(platform::vz::Value(scope))));
}

// Puts the id into both places a state carries it, the record's own field and the flat "id"
// attribute. The map is taken by value, so the caller's table entry gains no key.
InstanceState State(FlatMap attributes) {
  attributes["id"] = "i";
  return InstanceState{.id = "i", .attributes = std::move(attributes), .meta = {}};
}

// The keys beginning with `prefix`.
std::vector<std::string> KeysWith(const FlatMap& a, const std::string& prefix) {
  // The keys are copied out, so a caller may erase from the map while walking this list, as the
  // refresh test does with the scope keys.
  std::vector<std::string> out;
  for (const auto& [k, v] : a)
    if (k.starts_with(prefix)) out.push_back(k);
  return out;
}

class InstanceMigration : public cloudtest::InstanceCloudTest {
 protected:
  // The harness is made after the base class has set itself up. The fatal assertion stops a test
  // before its body runs if the provider has no Config behind its meta.
  void SetUp() override {
    InstanceCloudTest::SetUp();
    harness.emplace(HarnessFor("zentara_compute_instance"));
    config = platform::vz::MetaAs<core::Config>(harness->provider().meta());
    ASSERT_NE(config, nullptr);
  }
  // A disk's link as the service gives it.
  std::string Disk(const std::string& name) const {
    return torvane_testing::fakecloud::ComputeLinkRoot() + "projects/p/zones/z/disks/" + name;
  }
  // The live instance of the version-3 fixtures and the zone's disks, listed
  // in two pages.
  void PutLiveInstance() {
    // Five disks in the order boot, named, img-1, img-2, scratch. img-1 and img-2 agree in
    // autoDelete and, by the listing below, in their source image, so flag and image alone cannot
    // tell them apart.
    cloud->Put("compute/v1/projects/p/zones/z/instances/i",
               {{"name", "i"},
                {"disks",
                 {{{"boot", true}, {"source", Disk("boot-d")}, {"deviceName", "persistent-disk-0"}},
                  {{"source", Disk("named")}, {"deviceName", "dev-named"}, {"autoDelete", false}},
                  {{"source", Disk("img-1")}, {"deviceName", "dev-1"}, {"autoDelete", true}},
                  {{"source", Disk("img-2")}, {"deviceName", "dev-2"}, {"autoDelete", true}},
                  {{"type", "SCRATCH"}, {"deviceName", "local-0"}, {"autoDelete", true}}}}});
    cloud->Put("compute/v1/projects/p/global/images/deb", {{"name", "deb"}});
    const std::string image = cloud->URL() + "compute/v1/projects/p/global/images/deb";
    // The first answer carries a page token, the second none. A reader that stopped after one page
    // would not learn the image of img-2 and could not place the second `deb` entry.
    cloud->Script({.method = "disks.list"},
                  Answer::JSON({{"items", {{{"name", "boot-d"}}, {{"name", "named"}}, {{"name", "img-1"}, {"sourceImage", image}}}},
                                {"nextPageToken", "page-2"}}));
    cloud->Script({.method = "disks.list"}, Answer::JSON({{"items", {{{"name", "img-2"}, {"sourceImage", image}}}}}));
  }
  platform::Result<InstanceState> Migrate(int version, const InstanceState& s) {
    return resourceComputeInstanceMigrateState(version, s, harness->provider().meta());
  }

  std::optional<platform::vz::Harness> harness;
  core::Config* config = nullptr;
};

TEST_F(InstanceMigration, StepsRewriteTheStoredAttributes) {
  // `want` and `gone` name just the keys a case is about. What other steps add or keep is not
  // compared, so a version 0 case can run through all six steps without listing their results.
  const struct {
    const char* name;
    int version;
    FlatMap stored;
    FlatMap want;        // attributes that must be there
    std::vector<std::string> gone;  // keys that must not
  } cases[] = {
      {"metadata list to map", 0, {{"metadata.#", "1"}, {"metadata.0.foo", "bar"}},
       {{"metadata.foo", "bar"}}, {"metadata.#", "metadata.0.foo"}},
      {"scopes by their canonical hash", 1,
       {{"service_account.#", "1"}, {"service_account.0.email", "e@x"}, {"service_account.0.scopes.#", "2"},
        {"service_account.0.scopes.0", "userinfo-email"}, {"service_account.0.scopes.1", "compute-ro"}},
       {{"service_account.0.email", "e@x"},
        {"service_account.0.scopes.#", "2"},
        {"service_account.0.scopes." + ScopeCode("userinfo-email"), "userinfo-email"},
        {"service_account.0.scopes." + ScopeCode("compute-ro"), "compute-ro"}},
       {"service_account.0.scopes.0", "service_account.0.scopes.1"}},
      {"create time-out", 2, {}, {{"create_timeout", "4"}}, {}},
      {"empty initialisation block", 5,
       {{"boot_disk.#", "1"}, {"boot_disk.0.initialize_params.#", "1"}, {"boot_disk.0.initialize_params.0.size", "0"},
        {"boot_disk.0.initialize_params.0.type", ""}},
       {{"boot_disk.0.initialize_params.#", "0"}},
       {"boot_disk.0.initialize_params.0.size", "boot_disk.0.initialize_params.0.type"}},
      {"initialisation block with a type", 5,
       {{"boot_disk.#", "1"}, {"boot_disk.0.initialize_params.#", "1"}, {"boot_disk.0.initialize_params.0.type", "pd-ssd"}},
       {{"boot_disk.0.initialize_params.#", "1"}, {"boot_disk.0.initialize_params.0.type", "pd-ssd"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Versions below 3 also pass the disk split, which reads the instance.
    PutLiveInstance();
    auto migrated = Migrate(c.version, State(c.stored));
    ASSERT_TRUE(migrated) << migrated.error().Message();
    for (const auto& [k, v] : c.want) {
      ASSERT_TRUE(migrated->attributes.contains(k)) << k;
      EXPECT_EQ(migrated->attributes.at(k), v) << k;
    }
    for (const std::string& k : c.gone) EXPECT_FALSE(migrated->attributes.contains(k)) << k;
    // The result loads under the current schema.
    auto loaded = platform::vz::Unflatten(harness->resource().schema, migrated->attributes);
    EXPECT_TRUE(loaded) << loaded.error().Message();
  }
}

// Old entry 0 becomes the boot disk, entry 4 the scratch disk and entries 1 to 3 the attached
// disks, in their old order. Entry 1 is found by its name, entries 2 and 3 by image and
// auto_delete.
TEST_F(InstanceMigration, SplitsTheOldDiskListUsingTheLiveInstance) {
  PutLiveInstance();
  torvane_testing::LogCapture log(9);
  (void)platform::Setenv("VZ_LOG", "DEBUG");
  // The step runs while VZ_LOG is set, because the masking checks further down need its attribute
  // lines. The variable is unset before the first assertion on the result, so a failure there
  // cannot leave it set for later tests.
  auto migrated = Migrate(3, State({{"project", "p"},
                                    {"zone", "z"},
                                    {"disk.#", "5"},
                                    {"disk.0.image", "deb"},
                                    {"disk.0.size", "10"},
                                    {"disk.0.auto_delete", "true"},
                                    {"disk.0.disk_encryption_key_raw", "c2VjcmV0LWtleQ=="},
                                    {"disk.1.disk", "named"},
                                    {"disk.2.image", "deb"},
                                    {"disk.2.auto_delete", "true"},
                                    {"disk.3.image", "deb"},
                                    {"disk.3.auto_delete", "true"},
                                    {"disk.4.scratch", "true"},
                                    {"disk.4.auto_delete", "true"}}));
  (void)platform::Unsetenv("VZ_LOG");
  ASSERT_TRUE(migrated) << migrated.error().Message();
  const FlatMap& a = migrated->attributes;
  EXPECT_EQ(a.at("boot_disk.#"), "1");
  EXPECT_EQ(a.at("boot_disk.0.source"), "boot-d");
  EXPECT_EQ(a.at("boot_disk.0.device_name"), "persistent-disk-0");
  EXPECT_EQ(a.at("boot_disk.0.initialize_params.0.image"), "deb");
  EXPECT_EQ(a.at("boot_disk.0.initialize_params.0.size"), "10");
  // Five old entries less the boot and the scratch disk leave three, numbered again from 0: old
  // entry 1 is now attached_disk.0.
  EXPECT_EQ(a.at("attached_disk.#"), "3");
  EXPECT_EQ(a.at("attached_disk.0.source"), Disk("named"));
  EXPECT_EQ(a.at("attached_disk.0.device_name"), "dev-named");
  // One image and flag twice: two different disks, the second from the
  // listing's second page.
  EXPECT_EQ(a.at("attached_disk.1.source"), Disk("img-1"));
  // Old entry 3 gets img-2 because img-1 left the instance record when entry 2 took it; otherwise
  // both would name img-1.
  EXPECT_EQ(a.at("attached_disk.2.source"), Disk("img-2"));
  EXPECT_EQ(a.at("scratch_disk.#"), "1");
  EXPECT_EQ(a.at("scratch_disk.0.interface"), "SCSI");
  // The count key disk.# begins with this prefix too, so its removal is checked as well, while
  // boot_disk.0.source does not match.
  EXPECT_TRUE(KeysWith(a, "disk.").empty());
  auto lists = Sent("disks.list");
  ASSERT_EQ(lists.size(), 2u);
  std::vector<std::string> tokens;
  for (const auto& r : cloud->Requests())
    if (r.method == "disks.list") tokens.push_back(r.query.count("pageToken") ? r.query.find("pageToken")->second : "");
  EXPECT_EQ(tokens, (std::vector<std::string>{"", "page-2"}));
  EXPECT_TRUE(log.Has("[INFO] Found Compute Instance State v3; migrating to v4"));
  EXPECT_FALSE(log.Has("c2VjcmV0LWtleQ==")) << "raw keys are masked in the attribute lines";
  EXPECT_TRUE(log.Has("<redacted>")) << log.All();
  auto loaded = platform::vz::Unflatten(harness->resource().schema, a);
  EXPECT_TRUE(loaded) << loaded.error().Message();
}

// With boot_disk.# already 1, entry 0 is not taken for the boot disk. It is found by its device
// name and ends as attached_disk.0, and the stored boot disk stays as it was.
TEST_F(InstanceMigration, AStateWithABootDiskTakesEveryEntryAsScratchOrAttached) {
  PutLiveInstance();
  auto migrated = Migrate(3, State({{"boot_disk.#", "1"}, {"boot_disk.0.source", "boot-d"}, {"disk.#", "1"},
                                    {"disk.0.device_name", "dev-named"}}));
  ASSERT_TRUE(migrated) << migrated.error().Message();
  EXPECT_EQ(migrated->attributes.at("attached_disk.#"), "1");
  EXPECT_EQ(migrated->attributes.at("attached_disk.0.source"), Disk("named"));
  EXPECT_EQ(migrated->attributes.at("boot_disk.0.source"), "boot-d");
}

// Cases run straight through the migration for the exact message and then, except for version 7,
// through a harness refresh to see the stored state kept. The boolean case stores no auto_delete
// at all: a missing flag fails like a malformed one. The case of a scratch disk at the boot
// position has no boot_disk.#, which makes entry 0 the boot entry.
TEST_F(InstanceMigration, FailuresLeaveTheStoredStateAsItWas) {
  const struct {
    const char* name;
    int version;
    FlatMap stored;
    std::string error;
  } cases[] = {
      {"metadata key", 0, {{"metadata.x.foo", "bar"}},
       "migration error: found metadata key in unexpected format: metadata.x.foo"},
      {"scope key", 1, {{"service_account.0.scopes", "x"}},
       "migration error: found scope key in unexpected format: service_account.0.scopes"},
      {"scratch disk kept", 3,
       {{"boot_disk.#", "1"}, {"disk.#", "1"}, {"disk.0.scratch", "true"}, {"disk.0.auto_delete", "false"}},
       "migration error: attempted to migrate scratch disk where auto_delete is not true"},
      {"scratch disk at the boot position", 3, {{"disk.#", "1"}, {"disk.0.scratch", "true"}},
       "migration error: found scratch disk at index 0"},
      {"unknown source", 3, {{"boot_disk.#", "1"}, {"disk.#", "1"}, {"disk.0.disk", "other"}},
       "migration error: could not find attached disk with source \"other\""},
      {"flag that is no boolean", 3, {{"boot_disk.#", "1"}, {"disk.#", "1"}, {"disk.0.image", "deb"}},
       "migration error: error parsing auto_delete attribute of disk 0"},
      {"count", 3, {{"disk.#", "two"}},
       "migration error: found disk.# value in unexpected format: parsing \"two\": invalid syntax"},
      {"version", 7, {{"metadata.foo", "bar"}}, "Unexpected schema version: 7"},
      {"negative version", -1, {{"metadata.foo", "bar"}}, "Unexpected schema version: -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutLiveInstance();
    // The stored state, a half-migrated copy of which must never come back.
    const InstanceState stored = State(c.stored);
    auto migrated = Migrate(c.version, stored);
    ASSERT_FALSE(migrated);
    EXPECT_EQ(migrated.error().Message(), c.error);

    // The framework migrates only versions below the current one.
    if (c.version > 5) continue;
    platform::vz::Harness h = HarnessFor("zentara_compute_instance");
    InstanceState kept = stored;
    // This entry tells the harness which version wrote the state, so that Refresh migrates it
    // before anything else.
    kept.meta["schema_version"] = std::to_string(c.version);
    h.SetState(kept);
    EXPECT_FALSE(h.Refresh());
    EXPECT_EQ(h.State(), kept) << "a failed migration changes nothing";
  }
}

// A created instance's state written back in the oldest form (metadata as
// a numbered list, scopes by position) comes through every step, loads and
// plans nothing after a refresh.
TEST_F(InstanceMigration, AnOldStateOfALiveInstanceRefreshesToNoChange) {
  cloud->Put("projects/p/zones/z", {{"name", "z"}});
  cloud->Put("projects/p/global/images/family/fam",
             {{"name", "fam-v1"}, {"selfLink", cloud->URL() + "compute/v1/projects/p/global/images/fam-v1"}});
  const json cfg = {{"name", "i"},
                    {"machine_type", "n1-standard-1"},
                    {"boot_disk", {{{"initialize_params", {{{"image", "p/fam"}}}}}}},
                    {"network_interface", {{{"network", "default"}}}},
                    {"metadata", {{"foo", "bar"}}},
                    {"service_account", {{{"scopes", {"userinfo-email", "compute-ro"}}}}}};
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  auto created = h.Apply(cfg);
  ASSERT_TRUE(created) << created.error().Message();

  InstanceState old = *h.State();
  // Those versions kept the instance's name as the id.
  old.id = "i";
  FlatMap& a = old.attributes;
  a["id"] = "i";
  // The returned count proves that the create stored metadata.foo, so the old form below stands
  // for something real. The map count metadata.% then gives way to the list count metadata.#.
  ASSERT_EQ(a.erase("metadata.foo"), 1u);
  a.erase("metadata.%");
  a["metadata.#"] = "1";
  a["metadata.0.foo"] = "bar";
  int position = 0;
  // Moves the two scopes from their hash keys to positions 0 and 1. The count key is skipped,
  // since two stays right, and the value is copied before its key is erased.
  for (const std::string& key : KeysWith(a, "service_account.0.scopes.")) {
    if (key.ends_with(".#")) continue;
    std::string scope = a[key];
    a.erase(key);
    a["service_account.0.scopes." + std::to_string(position++)] = scope;
  }
  ASSERT_EQ(position, 2);
  old.meta["schema_version"] = "0";
  h.SetState(old);

  auto refreshed = h.Refresh();
  ASSERT_TRUE(refreshed) << refreshed.error().Message();
  ASSERT_TRUE(h.Exists());
  EXPECT_EQ(h.Attr("metadata.foo"), "bar");
  EXPECT_EQ(h.State()->meta.at("schema_version"), "6");
  auto plan = h.Plan(cfg);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty()) << "the migrated state plans no change";
}

TEST_F(InstanceMigration, AnEmptyStateIsReturnedWithoutARequest) {
  // Cleared so that requests made during the setup do not count.
  cloud->ClearRequests();
  auto migrated = Migrate(3, InstanceState{});
  ASSERT_TRUE(migrated);
  EXPECT_TRUE(migrated->Empty());
  EXPECT_TRUE(cloud->Requests().empty());
}

// No instance is put into the cloud, so reading it fails. The state's disk.# is 0 and the error
// still comes: the live read is not skipped for an empty disk list.
TEST_F(InstanceMigration, ALiveReadThatFailsIsAMigrationError) {
  auto migrated = Migrate(3, State({{"project", "p"}, {"zone", "z"}, {"disk.#", "0"}}));
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().Message().rfind("migration error: error reading instance: ", 0), 0u)
      << migrated.error().Message();
}

}  // namespace
}  // namespace provider::instances

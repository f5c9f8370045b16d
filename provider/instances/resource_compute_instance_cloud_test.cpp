/*
 * Runs the zentara_compute_instance resource through a harness against a fake cloud that stores
 * records, logs requests and can be scripted to answer with errors. A test applies a
 * configuration, then checks the requests sent, the error text, the attributes or the id left in
 * state. To test reading, it edits the stored instance record, puts it back and calls Refresh.
 * Requests add up over a test, so ClearRequests goes just before the step whose requests are
 * checked. The instance is named "i" in most places, so its record is removed before a second
 * create in the same test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "provider/instances/instance_cloud_test_support.h"
#include "provider/instances/resource_compute_instance.h"
#include "testing/log_capture.h"

namespace provider::instances {
namespace {

using cloudtest::Answer;
using cloudtest::json;
using cloudtest::Recorded;

class InstanceOps : public cloudtest::InstanceCloudTest {
 protected:
  void SetUp() override {
    InstanceCloudTest::SetUp();
    cloud->Put("projects/p/zones/z", {{"name", "z"}});
    cloud->Put("projects/p/global/images/family/fam",
               {{"name", "fam-v1"}, {"selfLink", cloud->URL() + "compute/v1/projects/p/global/images/fam-v1"}});
    // The read takes the boot disk's type and size from this record. That is how size comes to be
    // "10" although Config() names no size.
    cloud->Put("projects/p/zones/z/disks/boot", {{"name", "boot"}, {"type", "projects/p/zones/z/diskTypes/pd-ssd"},
                                                {"sizeGb", "10"}, {"sourceImage", "projects/p/global/images/fam-v1"}});
  }
  // Returns a fresh value, so a test can change its copy freely. One attached disk is given by
  // bare name and the other by path, to cover both forms of source.
  json Config() const {
    return {{"name", "i"},
            {"machine_type", "n1-standard-1"},
            {"boot_disk", {{{"initialize_params", {{{"image", "p/fam"}, {"type", "pd-ssd"}}}}}}},
            {"scratch_disk", {{{"interface", "SCSI"}}}},
            {"attached_disk", {{{"source", "a1"}}, {{"source", "projects/p/zones/z/disks/a2"}}}},
            {"network_interface", {{{"network", "default"}}}},
            {"tags", {"web"}},
            {"labels", {{"team", "x"}}},
            {"service_account", {{{"scopes", {"userinfo-email"}}}}}};
  }
};

TEST_F(InstanceOps, CreateSendsOneBetaInsertInDiskOrder) {
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  auto applied = h.Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  ASSERT_FALSE(Trace().empty());
  EXPECT_EQ(Trace()[0], "GET projects/p/zones/z");
  std::vector<json> inserts;
  // The path must match exactly, so a POST to some other collection is not counted as an insert.
  for (const auto& r : cloud->Requests())
    if (r.http_method == "POST" && r.path == "/compute/v1/projects/p/zones/z/instances") inserts.push_back(json::parse(r.body));
  ASSERT_EQ(inserts.size(), 1u);
  const json body = inserts[0];
  // Config() sets neither this nor deletionProtection: the insert spells out false instead of
  // leaving the members out.
  EXPECT_EQ(body["canIpForward"], false);
  EXPECT_EQ(body["deletionProtection"], false);
  EXPECT_EQ(body["machineType"], "projects/p/zones/z/machineTypes/n1-standard-1");
  // One boot, one scratch and two attached disks make four, in that order: index 0 is boot, 1 is
  // scratch, 2 and 3 are a1 and a2. The assertion also guards the indexing below.
  ASSERT_EQ(body["disks"].size(), 4u) << body.dump();
  EXPECT_EQ(body["disks"][0]["boot"], true);
  EXPECT_EQ(body["disks"][0]["initializeParams"]["diskType"], "projects/p/zones/z/diskTypes/pd-ssd");
  // The family path is sent as it is, not the image fam-v1 that the family's record links to.
  EXPECT_EQ(body["disks"][0]["initializeParams"]["sourceImage"], "projects/p/global/images/family/fam");
  // The whole object is compared, so an unexpected extra member fails the test as well.
  EXPECT_EQ(body["disks"][1],
            (json{{"autoDelete", true},
                  {"type", "SCRATCH"},
                  {"interface", "SCSI"},
                  {"initializeParams", {{"diskType", "projects/p/zones/z/diskTypes/local-ssd"}}}}));
  EXPECT_EQ(body["disks"][2]["source"], "projects/p/zones/z/disks/a1");
  EXPECT_EQ(body["disks"][3]["source"], "projects/p/zones/z/disks/a2");
  EXPECT_EQ(body["scheduling"]["automaticRestart"], true) << body.dump();
  EXPECT_EQ(body["tags"]["items"], json::array({"web"}));
  EXPECT_EQ(body["labels"], (json{{"team", "x"}}));
  EXPECT_EQ(h.State()->id, "projects/p/zones/z/instances/i");
  EXPECT_TRUE(Sent("instances.get").size() >= 1u);
}

// Instances the fake creates come up on the fake clock: PROVISIONING, then
// STAGING from 6 s, RUNNING from 12 s after the insert.
class InstanceStatusOps : public InstanceOps {
 protected:
  void SetUp() override {
    using namespace std::chrono_literals;
    // Set before the base SetUp runs, so that the list is already filled while the fixture is
    // being set up.
    statuses = {{"PROVISIONING", 0s}, {"STAGING", 6s}, {"RUNNING", 12s}};
    InstanceOps::SetUp();
  }
};

// Checks timing as well as result: the request log carries the fake clock's time of each call, so
// the polls can be placed against the 12 s mark at which the instance is RUNNING.
TEST_F(InstanceStatusOps, DesiredStatusWaitsOnTheFakeClock) {
  using namespace std::chrono_literals;
  json config = Config();
  config["desired_status"] = "RUNNING";
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(h.Attr("desired_status"), "RUNNING");
  EXPECT_EQ(h.Attr("current_status"), "RUNNING");

  std::optional<platform::TimePoint> inserted, operationDone;
  std::vector<platform::TimePoint> gets;
  for (const Recorded& r : cloud->Requests()) {
    if (r.method == "instances.create") inserted = r.at;
    // Overwritten until the first instances.get appears, so it ends up as the last operation poll
    // before the status wait, the one that saw the insert finish.
    if (r.method == "operations.get" && gets.empty()) operationDone = r.at;
    if (r.method == "instances.get") gets.push_back(r.at);
  }
  ASSERT_TRUE(inserted && operationDone);
  // Polls until RUNNING, then the read.
  ASSERT_GE(gets.size(), 3u);
  EXPECT_EQ(gets[0] - *operationDone, 5s) << "the first poll comes 5 s after the insert's operation";
  const auto running = *inserted + 12s;
  // With n gets, n-1 is the final read, n-2 the poll that ended the wait and n-3 the poll before
  // it. That is why at least three are required above.
  EXPECT_LT(gets[gets.size() - 3], running) << "a poll before RUNNING";
  EXPECT_GE(gets[gets.size() - 2], running) << "the last poll saw RUNNING";
  EXPECT_EQ(gets.back(), gets[gets.size() - 2]) << "the read follows at once";

  // Without a desired status nothing polls the instance before the read.
  cloud->Remove("compute/v1/projects/p/zones/z/instances/i");
  // The create above has logged gets of its own; without this the count of one below would include
  // them.
  cloud->ClearRequests();
  platform::vz::Harness plain = HarnessFor("zentara_compute_instance");
  ASSERT_TRUE(plain.Apply(Config()));
  EXPECT_EQ(Sent("instances.get").size(), 1u);
  // The single read comes less than 6 s after the insert, before the fake moves on to STAGING.
  EXPECT_EQ(plain.Attr("current_status"), "PROVISIONING");
}

// The insert has succeeded by the time the wait fails, so the instance exists and must stay in
// state, or a later destroy could not find it.
TEST_F(InstanceOps, AFailedStatusWaitKeepsTheId) {
  json config = Config();
  config["desired_status"] = "RUNNING";
  // Scripted for instances.get alone, so the insert and its operation still go through and the
  // failure falls in the status wait.
  cloud->Script({.method = "instances.get"}, Answer::Error(403, "no access", "forbidden"), 100);
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  auto applied = h.Apply(config);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().Message().starts_with("Error waiting for status: Error waiting for instance to reach "
                                                    "desired status RUNNING: "))
      << applied.error().Message();
  ASSERT_TRUE(h.State());
  EXPECT_EQ(h.State()->id, "projects/p/zones/z/instances/i");
}

// The answers here have status 200 and valid JSON but a member of the wrong type. The read after
// the create must refuse them with the member's path instead of taking a default.
TEST_F(InstanceOps, AnAnswerOfAnotherShapeFailsTheReadBackAndKeepsTheId) {
  // Paths are dotted with list indexes, as in "disks.0.source". 1e300 is a number, yet far above
  // the 64-bit limit of about 9.2e18, so it is refused, not converted. The last answer is no
  // object at all, so its message names no member.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"name": "i0", "canIpForward": "no"})",
       "Error reading Instance: member \"canIpForward\" of the answer is a text, not a boolean"},
      {R"({"name": "i1", "disks": "x"})", "Error reading Instance: member \"disks\" of the answer is a text, not a list"},
      {R"({"name": "i2", "disks": [{"boot": true, "source": 7}]})",
       "Error reading Instance: member \"disks.0.source\" of the answer is a number, not a text"},
      {R"({"name": "i3", "guestAccelerators": [{"acceleratorCount": 1e300}]})",
       "Error reading Instance: member \"guestAccelerators.0.acceleratorCount\" of the answer is 1e+300, not a whole "
       "number within the 64-bit range"},
      {R"({"name": "i4", "scheduling": {"preemptible": "no"}})",
       "Error reading Instance: member \"scheduling.preemptible\" of the answer is a text, not a boolean"},
      {R"({"name": "i5", "networkInterfaces": [{"accessConfigs": [{"natIP": 7}]}]})",
       "Error reading Instance: member \"networkInterfaces.0.accessConfigs.0.natIP\" of the answer is a number, not a "
       "text"},
      {R"({"name": "i6", "serviceAccounts": [{"email": "a@b", "scopes": "all"}]})",
       "Error reading Instance: member \"serviceAccounts.0.scopes\" of the answer is a text, not a list"},
      {"[]", "Error reading Instance: the answer is a list, not an object"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [answer, want] = cases[i];
    SCOPED_TRACE(answer);
    json config = Config();
    // A name of its own for each case, i0 to i7, keeps the creates in the one fake cloud apart.
    config["name"] = "i" + std::to_string(i);
    config.erase("attached_disk");
    cloud->Script({.method = "instances.get"}, {.status = 200, .body = answer});
    platform::vz::Harness h = HarnessFor("zentara_compute_instance");
    auto applied = h.Apply(config);
    ASSERT_FALSE(applied);
    EXPECT_NE(applied.error().Message().find(want), std::string::npos) << applied.error().Message();
    // The instance was made: the state still tracks it.
    ASSERT_TRUE(h.State());
    EXPECT_EQ(h.State()->id, "projects/p/zones/z/instances/i" + std::to_string(i));
  }
}

// The opposite of a failed wait: the operation itself finished with an error, so no instance was
// made and the state must not track one.
TEST_F(InstanceOps, AFailedInsertOperationClearsTheId) {
  cloud->ScriptOperation({.error = json{{"errors", {{{"code", "QUOTA_EXCEEDED"}, {"message", "no quota"}}}}}});
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  auto applied = h.Apply(Config());
  ASSERT_FALSE(applied);
  EXPECT_FALSE(h.Exists());
}

// The wait is counted in whole minutes with a least value of one: 90 s is cut to 1 minute, and 30
// s, which would be cut to 0, is raised to 1. An operation that is still running may yet produce
// the instance, so the id stays.
TEST_F(InstanceOps, AShortTimeOutWaitsAMinuteAndATimedOutCreateKeepsTheId) {
  cloud->ScriptOperation({.never = true});
  json config = Config();
  config["timeouts"] = {{"create", "90s"}};
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  auto applied = h.Apply(config);
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().Message().find("timeout: 1m0s"), std::string::npos) << applied.error().Message();
  ASSERT_TRUE(h.State());
  EXPECT_EQ(h.State()->id, "projects/p/zones/z/instances/i");

  // The status wait too: a 30-second update time-out waits a minute.
  cloud->Remove("compute/v1/projects/p/zones/z/instances/i");
  // Replaces the whole timeouts block, so the 90 s for create is gone. The status wait takes its
  // limit from update, even during a create.
  config["timeouts"] = {{"update", "30s"}};
  config["desired_status"] = "RUNNING";
  // The instance stays in PROVISIONING however often it is polled, so the wait can end only by its
  // time-out.
  cloud->Script({.method = "instances.get"}, Answer::JSON({{"name", "i"}, {"status", "PROVISIONING"}}), 1000);
  platform::vz::Harness stuck = HarnessFor("zentara_compute_instance");
  auto waited = stuck.Apply(config);
  ASSERT_FALSE(waited);
  EXPECT_NE(waited.error().Message().find("timeout: 1m0s"), std::string::npos) << waited.error().Message();
}

// The refusal rests on the state alone: after the create's requests are cleared, Destroy must fail
// with the log still empty.
TEST_F(InstanceOps, DeletionProtectionRefusesBeforeAnyRequest) {
  json config = Config();
  config["deletion_protection"] = true;
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  ASSERT_TRUE(h.Apply(config));
  cloud->ClearRequests();
  platform::Status destroyed = h.Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_EQ(destroyed.error().Message(),
            "Cannot delete instance i: instance Deletion Protection is enabled. Set deletion_protection to false for "
            "this resource and run \"varozudaz apply\" before attempting to delete it.");
  EXPECT_TRUE(cloud->Requests().empty());
}

TEST_F(InstanceOps, DeleteWaitsAndTakesAGoneInstanceAsDeleted) {
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  ASSERT_TRUE(h.Apply(Config()));
  cloud->ClearRequests();
  ASSERT_TRUE(h.Destroy());
  ASSERT_FALSE(Trace().empty());
  EXPECT_EQ(Trace()[0], "DELETE projects/p/zones/z/instances/i");
  EXPECT_FALSE(h.Exists());

  platform::vz::Harness gone = HarnessFor("zentara_compute_instance");
  ASSERT_TRUE(gone.Apply(Config()));
  // A 404 to the delete means the instance is already gone, which is the wanted result. Destroy
  // succeeds, and as the answer holds no operation, the DELETE is the whole trace.
  cloud->Script({.method = "instances.delete"}, Answer::Error(404, "not found", "notFound"), 1);
  cloud->ClearRequests();
  platform::Status destroyed = gone.Destroy();
  EXPECT_TRUE(destroyed) << destroyed.error().Message();
  EXPECT_EQ(Trace(), std::vector<std::string>{"DELETE projects/p/zones/z/instances/i"}) << "no operation to wait for";
  EXPECT_FALSE(gone.Exists());
}

// A boot image that names nothing is refused at plan, as the create would
// refuse it: the live instance a replacement would delete is kept, and
// nothing but reads is sent.
TEST_F(InstanceOps, ABootImageThatNamesNothingIsRefusedAtPlanAndTheInstanceKept) {
  // Stored as an image, not as a family, so the name app-base can be resolved only through the
  // image lookup.
  cloud->Put("projects/p/global/images/app-base",
             {{"name", "app-base"}, {"selfLink", cloud->URL() + "compute/v1/projects/p/global/images/app-base"}});
  // A family lookup finds only the families stored.
  cloud->Handle("images.getFromFamily", [](const Recorded& r, cloudtest::FakeCloud& c) {
    // Cuts the API prefix off the request path to get the key used with Put:
    // "/compute/v1/projects/p/global/images/family/x" becomes "projects/p/global/images/family/x".
    std::optional<json> family = c.Resource(r.path.substr(std::string_view("/compute/v1/").size()));
    return family ? Answer::JSON(*family) : Answer::Error(404, "not found");
  });
  json config = Config();
  config["boot_disk"][0]["initialize_params"][0]["image"] = "app-base";
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  const std::string path = "compute/v1/projects/p/zones/z/instances/i";
  ASSERT_TRUE(cloud->Resource(path));

  config["boot_disk"][0]["initialize_params"][0]["image"] = "app-bsae";
  cloud->ClearRequests();
  auto plan = h.Plan(config);
  // The streamed text is evaluated only when the assertion fails, that is when plan holds a value,
  // so reading through plan here is valid.
  ASSERT_FALSE(plan) << "the plan replaces: " << ::testing::PrintToString(plan->RequiresNewKeys());
  EXPECT_NE(plan.error().Message().find("Error resolving image name 'app-bsae'"), std::string::npos)
      << plan.error().Message();
  auto replaced = h.Apply(config);
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(h.Exists());
  EXPECT_TRUE(cloud->Resource(path)) << "the instance is kept";
  // The log was last cleared before Plan, so this covers both the plan and the refused apply.
  for (const Recorded& r : cloud->Requests()) EXPECT_EQ(r.http_method, "GET") << r.method;
}

// Project/zone/name, a bare name completed from the provider's project and zone, and the full path
// must all end in the same id. A new harness for each form starts without state, as an import
// does.
TEST_F(InstanceOps, ImportGivesTheFullId) {
  platform::vz::Harness made = HarnessFor("zentara_compute_instance");
  ASSERT_TRUE(made.Apply(Config()));
  for (const char* id : {"p/z/i", "i", "projects/p/zones/z/instances/i"}) {
    platform::vz::Harness h = HarnessFor("zentara_compute_instance");
    platform::Status imported = h.Import(id);
    ASSERT_TRUE(imported) << id << ": " << imported.error().Message();
    EXPECT_EQ(h.State()->id, "projects/p/zones/z/instances/i") << id;
  }
}


// The record lists its disks in another order than the configuration and adds one that is not
// configured. The read must put a1, a2 and shared in configured order and "other" last, so that
// the order of the answer causes no difference in the plan.
TEST_F(InstanceOps, ReadListsConfiguredDisksFirstAndKeepsWhatItCannotRead) {
  json config = Config();
  config["attached_disk"].push_back({{"source", "projects/p/regions/r/disks/shared"}});
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  ASSERT_TRUE(h.Apply(config));
  const std::string path = "compute/v1/projects/p/zones/z/instances/i";
  json record = *cloud->Resource(path);
  // The links carry the beta prefix and a host, while the configuration has a bare name and plain
  // paths; the matching has to see through both.
  const std::string root = cloud->URL() + "compute/beta/";
  record["disks"] = {
      {{"boot", true}, {"source", root + "projects/p/zones/z/disks/boot"}, {"deviceName", "b"}, {"mode", "READ_WRITE"}},
      {{"source", root + "projects/p/zones/z/disks/other"}, {"deviceName", "o"}, {"mode", "READ_WRITE"}},
      {{"source", root + "projects/p/regions/r/disks/shared"}, {"deviceName", "s"}, {"mode", "READ_ONLY"}},
      {{"source", root + "projects/p/zones/z/disks/a2"}, {"deviceName", "x2"}, {"mode", "READ_WRITE"}},
      {{"type", "SCRATCH"}, {"interface", "NVME"}},
      {{"source", root + "projects/p/zones/z/disks/a1"}, {"deviceName", "x1"}, {"mode", "READ_WRITE"}},
  };
  // An answer may lack these members; the Refresh below must succeed without them.
  record.erase("metadata");
  record.erase("scheduling");
  cloud->Put(path, record);
  ASSERT_TRUE(h.Refresh());
  // Of six disks in the record, boot and scratch go to their own blocks, which leaves 4 attached.
  // The device names show which disk landed where. The scratch interface follows the record's
  // NVME, not the configured SCSI.
  const struct {
    const char* key;
    const char* want;
  } cases[] = {
      {"attached_disk.#", "4"},
      {"attached_disk.0.device_name", "x1"},
      {"attached_disk.1.device_name", "x2"},
      {"attached_disk.2.device_name", "s"},
      {"attached_disk.3.device_name", "o"},
      {"scratch_disk.0.interface", "NVME"},
      {"boot_disk.0.initialize_params.0.type", "pd-ssd"},
      {"boot_disk.0.initialize_params.0.size", "10"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.Attr(c.key), c.want) << c.key;

  // A boot disk that cannot be read is logged and keeps the configured
  // parameters.
  const std::string warning = "[WARN] Cannot retrieve boot disk details: ";
  {
    // The enclosing block ends this capture before the next one starts, so a warning found later
    // belongs to the later refresh.
    torvane_testing::LogCapture log(1);
    ASSERT_TRUE(h.Refresh());
    EXPECT_FALSE(log.Has(warning)) << log.All();
  }
  cloud->Remove("projects/p/zones/z/disks/boot");
  torvane_testing::LogCapture log(1);
  ASSERT_TRUE(h.Refresh());
  EXPECT_TRUE(log.Has(warning)) << log.All();
  EXPECT_NE(log.All().find("disks/boot"), std::string::npos) << "the line carries the read's error: " << log.All();
  EXPECT_EQ(h.Attr("boot_disk.0.initialize_params.0.type"), "pd-ssd");
  // Config() gives no size, so this value can only be the one already held in state.
  EXPECT_EQ(h.Attr("boot_disk.0.initialize_params.0.size"), "10");
}

// The insert carries the raw key, but the record put back afterwards holds just its digest. The
// read must match the disk, keep the raw key it already had and store the digest beside it; losing
// the key would show up as a change.
TEST_F(InstanceOps, EncryptedAttachedDiskKeepsItsKeyAndReadsTheDigest) {
  json config = Config();
  const std::string key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  config["attached_disk"] = {{{"source", "a1"}, {"disk_encryption_key_raw", key}}};
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  ASSERT_TRUE(h.Apply(config));
  const std::string path = "compute/v1/projects/p/zones/z/instances/i";
  json record = *cloud->Resource(path);
  // The single encrypted disk replaced both of Config()'s attached disks: boot, scratch and this
  // one make three, so it sits at index 2.
  ASSERT_EQ(record["disks"].size(), 3u);
  EXPECT_EQ(record["disks"][2]["diskEncryptionKey"], (json{{"rawKey", key}}));
  record["disks"][2] = {{"source", cloud->URL() + "compute/v1/projects/p/zones/z/disks/a1"},
                        {"deviceName", "x1"},
                        {"diskEncryptionKey", {{"sha256", *hash256(key)}}}};
  cloud->Put(path, record);
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("attached_disk.0.disk_encryption_key_raw"), key);
  EXPECT_EQ(h.Attr("attached_disk.0.disk_encryption_key_sha256"), *hash256(key));

  // Both kinds of key on one disk are refused by the plan, before any request.
  config["name"] = "j";
  config["attached_disk"][0]["kms_key_self_link"] = "projects/p/locations/l/keyRings/r/cryptoKeys/k";
  platform::vz::Harness both = HarnessFor("zentara_compute_instance");
  cloud->ClearRequests();
  auto refused = both.Plan(config);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("Only one of kms_key_self_link and disk_encryption_key_raw can be set"),
            std::string::npos)
      << refused.error().Message();
  EXPECT_TRUE(cloud->Requests().empty());
}

// The two scripts are equal and still refused: what counts is that both places are set. With
// another metadata key in the map, the same metadata_startup_script plans without error.
TEST_F(InstanceOps, AStartupScriptGivenTwiceIsRefusedAtPlan) {
  json config = Config();
  config["metadata"] = {{"startup-script", "echo a"}};
  config["metadata_startup_script"] = "echo a";
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  auto refused = h.Plan(config);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("Cannot provide both metadata_startup_script and metadata.startup-script."),
            std::string::npos)
      << refused.error().Message();
  EXPECT_TRUE(cloud->Requests().empty());
  config["metadata"] = {{"other", "x"}};
  EXPECT_TRUE(h.Plan(config));
}

// The API keeps the script as an ordinary metadata item. The read leaves it in the map if the
// configuration has it there, and otherwise moves it to metadata_startup_script; the other place
// reads as empty.
TEST_F(InstanceOps, ReadSplitsTheStartupScriptAndDropsEmptyAccelerators) {
  const std::string path = "compute/v1/projects/p/zones/z/instances/i";
  const struct {
    const char* name;
    json metadata;
    const char* wantScript;
    const char* wantInMap;
  } cases[] = {
      {"not configured in the map", json::object(), "echo hi", ""},
      {"configured in the map", {{"startup-script", "echo hi"}}, "", "echo hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json config = Config();
    config["metadata"] = c.metadata;
    // An accelerator with a count of 0 asks for nothing: it is neither sent in the insert nor kept
    // in the list after the read.
    config["guest_accelerator"] = {{{"count", 0}, {"type", "gpu-a"}}};
    platform::vz::Harness h = HarnessFor("zentara_compute_instance");
    ASSERT_TRUE(h.Apply(config));
    json record = *cloud->Resource(path);
    EXPECT_FALSE(record.contains("guestAccelerators"));
    record["metadata"] = {{"fingerprint", "f1"}, {"items", {{{"key", "startup-script"}, {"value", "echo hi"}}}}};
    cloud->Put(path, record);
    ASSERT_TRUE(h.Refresh());
    EXPECT_EQ(h.Attr("metadata_startup_script"), c.wantScript);
    EXPECT_EQ(h.Attr("metadata.startup-script"), c.wantInMap);
    EXPECT_EQ(h.Attr("guest_accelerator.#"), "0");
    // The next case creates an instance of the same name.
    cloud->Remove(path);
  }
}

}  // namespace
}  // namespace provider::instances

/*
 * Runs instance updates against a fake cloud that records the requests it receives. Created
 * applies a configuration, completes the stored instance, refreshes the state from it and clears
 * the record. A test then applies a changed configuration and compares the requests, their order
 * and their bodies with what the change calls for. Failures are injected as scripted answers or
 * handlers, after which the state and the stored instance show what was kept. The record lasts for
 * the whole test, so a later phase clears it where earlier requests would be counted too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "provider/instances/instance_cloud_test_support.h"
#include "provider/instances/resource_compute_instance.h"

namespace provider::instances {
namespace {

using cloudtest::Answer;
using cloudtest::json;
using cloudtest::Recorded;

// Key of the instance in the fake cloud. It has to agree with the name i that Base() configures
// and with the project and zone, or the lookups below find nothing.
constexpr char kStored[] = "compute/v1/projects/p/zones/z/instances/i";
// Compared for equality with the whole error message, so a change of wording has to be made in
// both places.
constexpr char kAcknowledge[] =
    "Changing the machine_type, min_cpu_platform, service_account, or enable display on a started instance requires "
    "stopping it. To acknowledge this, please set allow_stopping_for_update = true in your config. You can also stop "
    "it by setting desired_status = \"TERMINATED\", but the instance will not be restarted after the update.";

// Fixture that puts an instance into a known live state and reads back the requests an update
// makes. The helpers keep no state of their own apart from the copy behind Last; the rest lives in
// the fake cloud and in the harness Created returns.
class InstanceUpdate : public cloudtest::InstanceCloudTest {
 protected:
  void SetUp() override {
    InstanceCloudTest::SetUp();
    cloud->Put("projects/p/zones/z", {{"name", "z"}});
    // These are the three disks Base() refers to: boot for the boot disk, a1 and a2 for the
    // attached ones. They are stored before a test creates its instance.
    for (const char* disk : {"boot", "a1", "a2"})
      cloud->Put(std::string("projects/p/zones/z/disks/") + disk,
                 {{"name", disk}, {"type", "projects/p/zones/z/diskTypes/pd-ssd"}, {"sizeGb", "10"}});
  }

  // Stopping for an update is allowed by default, so a case that expects a refusal has to turn it
  // off. Two attached disks and two access configs are the least that lets a test tell one entry
  // from the whole list, or see a reorder.
  static json Base() {
    return {{"name", "i"},
            {"machine_type", "n1-standard-1"},
            {"allow_stopping_for_update", true},
            {"min_cpu_platform", "Intel Skylake"},
            {"boot_disk", {{{"source", "boot"}}}},
            {"attached_disk",
             {{{"source", "a1"}, {"device_name", "d1"}}, {{"source", "a2"}, {"device_name", "d2"}}}},
            {"network_interface",
             {{{"network", "default"},
               {"access_config", {{{"network_tier", "PREMIUM"}}, {{"network_tier", "PREMIUM"}}}}}}},
            {"metadata", {{"k", "v"}}},
            {"tags", {"web"}},
            {"labels", {{"team", "x"}}},
            {"service_account", {{{"email", "sa@p.example"}, {"scopes", {"userinfo-email"}}}}}};
  }

  // Creates the instance of `config`, gives the stored one the names,
  // fingerprints and status a real instance has (plus `edit`), reads it
  // back and forgets the requests so far.
  platform::vz::Harness Created(const json& config, const std::string& status,
                                const std::function<void(json&)>& edit = {}) {
    platform::vz::Harness h = HarnessFor("zentara_compute_instance");
    auto applied = h.Apply(config);
    // EXPECT is used because the ASSERT macros return without a value and cannot be used in a
    // function that returns a harness.
    EXPECT_TRUE(applied) << applied.error().Message();
    // This is a copy, so none of the edits below reach the fake cloud until the Put.
    json inst = *cloud->Resource(kStored);
    inst["status"] = status;
    inst["metadata"]["fingerprint"] = "md-0";
    json& nic = inst["networkInterfaces"][0];
    nic["name"] = "nic0";
    nic["fingerprint"] = "nic-0";
    int n = 0;
    // Names follow the position in the list, so the two access configs of Base() become nat-0 and
    // nat-1, which the deletion requests are later checked against.
    for (json& ac : nic["accessConfigs"]) ac["name"] = "nat-" + std::to_string(n++);
    // Runs after the values above are set, so a caller can override them.
    if (edit) edit(inst);
    cloud->Put(kStored, inst);
    // Without the refresh the harness would keep the state from the creation, with none of the
    // names, fingerprints or status put in above.
    platform::Status refreshed = h.Refresh();
    EXPECT_TRUE(refreshed) << refreshed.error().Message();
    // Drops the requests of the creation and the refresh, so that Writes() and Calls() start with
    // the update under test.
    cloud->ClearRequests();
    return h;
  }

  // The method ids of the writes since the requests were forgotten, in
  // order (no reads, no operation polls).
  std::vector<std::string> Writes() const {
    std::vector<std::string> ids;
    // The filter goes by HTTP method, not by name, so whatever the update reads with GET is left
    // out.
    for (const Recorded& r : cloud->Requests())
      if (r.http_method != "GET") ids.push_back(r.method);
    return ids;
  }
  // The method ids of a successful update after its first read and before
  // its closing one, reads included, without operation polls.
  std::vector<std::string> Calls() const {
    std::vector<std::string> ids;
    // Operation polls and disk reads are dropped first, so that expected lists show just the calls
    // on the instance.
    for (const Recorded& r : cloud->Requests())
      if (r.method != "operations.get" && r.method != "disks.get") ids.push_back(r.method);
    auto first = std::find(ids.begin(), ids.end(), "instances.get");
    // base() of a reverse iterator points one past the element it found, so the closing read sits
    // at last - 1. For get, update, get, update, get, first is at 0 and last at 5, and the
    // returned range is update, get, update.
    auto last = std::find(ids.rbegin(), ids.rend(), "instances.get").base();
    // Empty when there is no read at all, or just one that would be both the first and the closing
    // read; the range below would then run backwards.
    if (first == ids.end() || last <= first + 1) return {};
    return {first + 1, last - 1};
  }

  // The returned pointer leads into a copy that the next call overwrites, so use it before calling
  // again. It is null when no such request was recorded, and scanning from the back finds the
  // newest one.
  const Recorded* Last(std::string_view method) const {
    static thread_local std::vector<Recorded> held;
    held = cloud->Requests();
    for (auto it = held.rbegin(); it != held.rend(); ++it)
      if (it->method == method) return &*it;
    return nullptr;
  }
};

using Ids = std::vector<std::string>;

TEST_F(InstanceUpdate, EachChangeSendsItsRequestsInOrder) {
  // The expected list is complete and ordered: an extra, missing or misplaced write fails the
  // case. Changing one access config deletes and adds both, since the list is rewritten as a
  // whole, while swapping two attached disks sends nothing. Machine type, CPU platform, service
  // account and display changes on a started instance are wrapped in a stop and a start.
  const struct Case {
    const char* name;
    const char* status;  // of the live instance
    std::function<void(json&)> change;
    Ids want;
    // Left empty, the update is expected to succeed.
    const char* error = "";
    // The fake's answer reads back as the configuration.
    bool settles = true;
  } cases[] = {
      {"labels only", "RUNNING", [](json& c) { c["labels"] = {{"team", "y"}}; }, {"instances.setLabels"}},
      {"machine type without the acknowledgement", "RUNNING",
       [](json& c) {
         c["machine_type"] = "n1-standard-2";
         c["allow_stopping_for_update"] = false;
       },
       {}, kAcknowledge},
      {"machine type and labels without the acknowledgement", "RUNNING",
       [](json& c) {
         c["machine_type"] = "n1-standard-2";
         // Labels could be changed on a running instance, but the refusal comes before any write,
         // so they are not sent either.
         c["labels"] = {{"team", "y"}};
         c["allow_stopping_for_update"] = false;
       },
       {}, kAcknowledge},
      {"machine type", "RUNNING", [](json& c) { c["machine_type"] = "n1-standard-2"; },
       {"instances.stop", "instances.setMachineType", "instances.start"}},
      {"machine type, then stopped", "RUNNING",
       [](json& c) {
         c["machine_type"] = "n1-standard-2";
         c["desired_status"] = "TERMINATED";
         // Asking for TERMINATED serves as the acknowledgement, so the stop goes ahead with the
         // flag off, and no start follows.
         c["allow_stopping_for_update"] = false;
       },
       {"instances.stop", "instances.setMachineType"}},
      {"machine type of a stopped instance, then started", "TERMINATED",
       [](json& c) {
         c["machine_type"] = "n1-standard-2";
         // The instance is already stopped, so no stop is sent, and the start waits until the
         // machine type is set.
         c["desired_status"] = "RUNNING";
       },
       {"instances.setMachineType", "instances.start"}},
      {"machine type of a staging instance without the acknowledgement", "STAGING",
       [](json& c) {
         c["machine_type"] = "n1-standard-2";
         // A staging instance counts as started: the change is refused just as for a running one.
         c["allow_stopping_for_update"] = false;
       },
       {}, kAcknowledge},
      {"machine type of a provisioning instance", "PROVISIONING", [](json& c) { c["machine_type"] = "n1-standard-2"; },
       {"instances.stop", "instances.setMachineType", "instances.start"}},
      {"stopped alone", "RUNNING", [](json& c) { c["desired_status"] = "TERMINATED"; }, {"instances.stop"}},
      {"started alone", "TERMINATED", [](json& c) { c["desired_status"] = "RUNNING"; }, {"instances.start"}},
      {"minimum CPU platform emptied", "RUNNING", [](json& c) { c["min_cpu_platform"] = ""; },
       {"instances.stop", "instances.setMinCpuPlatform", "instances.start"}, "", false},
      {"scopes only", "RUNNING",
       [](json& c) { c["service_account"][0]["scopes"] = {"userinfo-email", "compute-ro"}; },
       {"instances.stop", "instances.setServiceAccount", "instances.start"}},
      {"service account removed", "RUNNING", [](json& c) { c.erase("service_account"); },
       {"instances.stop", "instances.setServiceAccount", "instances.start"}, "", false},
      {"display device", "RUNNING", [](json& c) { c["enable_display"] = true; },
       {"instances.stop", "instances.updateDisplayDevice", "instances.start"}},
      {"alias ranges on an interface with none", "RUNNING",
       [](json& c) { c["network_interface"][0]["alias_ip_range"] = {{{"ip_cidr_range", "10.0.1.0/24"}}}; },
       {"instances.updateNetworkInterface"}},
      {"one access config changed", "RUNNING",
       [](json& c) { c["network_interface"][0]["access_config"][1]["network_tier"] = "STANDARD"; },
       {"instances.deleteAccessConfig", "instances.deleteAccessConfig", "instances.addAccessConfig",
        "instances.addAccessConfig"}},
      {"attached disks reordered", "RUNNING",
       [](json& c) { std::swap(c["attached_disk"][0], c["attached_disk"][1]); }, {}},
      {"one attached disk's mode", "RUNNING", [](json& c) { c["attached_disk"][1]["mode"] = "READ_ONLY"; },
       {"instances.detachDisk", "instances.attachDisk"}},
      {"deletion protection", "RUNNING", [](json& c) { c["deletion_protection"] = true; },
       {"instances.setDeletionProtection"}},
      {"scheduling", "RUNNING", [](json& c) { c["scheduling"] = {{{"automatic_restart", false}}}; },
       {"instances.setScheduling"}},
      {"shielded VM", "RUNNING",
       [](json& c) { c["shielded_instance_config"] = {{{"enable_secure_boot", true}}}; },
       {"instances.updateShieldedVmConfig"}},
      {"tags and labels", "RUNNING",
       [](json& c) {
         c["tags"] = {"web", "db"};
         // An empty object still sends setLabels, because the label the instance has must be
         // cleared. Tags go out before labels.
         c["labels"] = json::object();
       },
       {"instances.setTags", "instances.setLabels"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Removes the instance of the previous case, so that Created starts from a new one with a new
    // harness.
    cloud->Remove(kStored);
    platform::vz::Harness h = Created(Base(), k.status);
    json changed = Base();
    k.change(changed);
    auto applied = h.Apply(changed);
    // Checked before the error branch, so a refused update is also shown to have sent nothing.
    EXPECT_EQ(Writes(), k.want);
    // Tests the first character, so an empty string means that no error is expected.
    if (*k.error) {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error().Message(), k.error);
      EXPECT_EQ((*cloud->Resource(kStored))["status"], k.status) << "nothing stopped";
      continue;
    }
    ASSERT_TRUE(applied) << applied.error().Message();
    if (k.settles) {
      // A second plan of the same configuration must find nothing left to do. Cases with settles
      // false skip this.
      EXPECT_TRUE(h.Plan(changed)->Empty()) << "the closing read matches the configuration";
    }
  }
}

// Attached disks whose device names the service chooses: each disk keeps
// its name wherever it moves in the list, so a reorder detaches and
// attaches nothing, and a disk changed in its new place is detached by its
// own name, not by the name of the disk that was there before.
TEST_F(InstanceUpdate, AttachedDisksKeepTheNamesTheServiceGaveThemWhenTheyMove) {
  json base = Base();
  // Neither entry sets device_name, so the names come from the service. One source is a bare name
  // and the other a path, which shows that both forms are matched to their disks.
  base["attached_disk"] = {{{"source", "a1"}}, {{"source", "projects/p/zones/z/disks/a2"}, {"mode", "READ_ONLY"}}};
  platform::vz::Harness h = Created(base, "RUNNING");
  // Disk name -> device name, as the service holds them.
  auto held = [&] {
    std::map<std::string, std::string> names;
    const json stored = *cloud->Resource(kStored);
    for (const json& disk : stored["disks"]) {
      const std::string source = disk.value("source", "");
      // Leaves out the boot disk and keys the rest by the last path segment, so
      // projects/p/zones/z/disks/a1 becomes a1. A source without a slash is kept whole, because
      // npos + 1 wraps to 0.
      if (!disk.value("boot", false)) names[source.substr(source.rfind('/') + 1)] = disk.value("deviceName", "");
    }
    return names;
  };
  // Taken before any change, as the names to compare with later. A disk that is detached and
  // attached again may come back under another name.
  const auto created = held();
  ASSERT_EQ(created.size(), 2u);

  json reordered = base;
  std::swap(reordered["attached_disk"][0], reordered["attached_disk"][1]);
  auto plan = h.Plan(reordered);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty()) << plan->attributes.begin()->first;
  ASSERT_TRUE(h.Apply(reordered));
  EXPECT_EQ(Writes(), Ids{});
  EXPECT_EQ(held(), created);

  // In their new places, the second disk (a1) made read-only: only a1 goes,
  // by its own device name, and comes back read-only; a2 stays as it was.
  json changed = reordered;
  // After the swap index 1 is a1, while in the first configuration it was a2. Matching by position
  // would detach the wrong disk.
  changed["attached_disk"][1]["mode"] = "READ_ONLY";
  ASSERT_TRUE(h.Apply(changed));
  EXPECT_EQ(Writes(), (Ids{"instances.detachDisk", "instances.attachDisk"}));
  EXPECT_EQ(Last("instances.detachDisk")->query.find("deviceName")->second, created.at("a1"));
  EXPECT_EQ(Sent("instances.attachDisk"),
            (std::vector<json>{{{"source", "projects/p/zones/z/disks/a1"}, {"mode", "READ_ONLY"}}}))
      << "the service names the disk it attaches";
  EXPECT_EQ(held().at("a2"), created.at("a2"));
  auto after = h.Plan(changed);
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_TRUE(after->Empty());
}

TEST_F(InstanceUpdate, RequestBodiesCarryTheConfiguredValues) {
  platform::vz::Harness h = Created(Base(), "RUNNING");
  json changed = Base();
  changed["min_cpu_platform"] = "";
  // An empty list asks for removal, which goes out as an empty email with no scopes.
  changed["service_account"] = json::array();
  changed["attached_disk"][1]["mode"] = "READ_ONLY";
  // One entry takes the place of two and names no network tier, so the tier has to come from what
  // was there before. The domain name also brings setPublicPtr with it.
  changed["network_interface"][0]["access_config"] = {{{"nat_ip", "1.2.3.4"}, {"public_ptr_domain_name", "vm.example."}}};
  auto applied = h.Apply(changed);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(Sent("instances.setMinCpuPlatform"), (std::vector<json>{{{"minCpuPlatform", "Automatic"}}}));
  EXPECT_EQ(Sent("instances.setServiceAccount"), (std::vector<json>{{{"email", ""}}})) << "the account removed";
  EXPECT_EQ(Last("instances.detachDisk")->query.find("deviceName")->second, "d2");
  // Unlike a name the service chose, the configured device name d2 is sent again with the attach
  // request.
  EXPECT_EQ(Sent("instances.attachDisk"),
            (std::vector<json>{{{"source", "projects/p/zones/z/disks/a2"}, {"deviceName", "d2"}, {"mode", "READ_ONLY"}}}));
  std::vector<std::string> removed;
  for (const Recorded& r : cloud->Requests())
    if (r.method == "instances.deleteAccessConfig") {
      removed.push_back(r.query.find("accessConfig")->second);
      EXPECT_EQ(r.query.find("networkInterface")->second, "nic0");
    }
  EXPECT_EQ(removed, (std::vector<std::string>{"nat-0", "nat-1"})) << "every live one, in live order";
  EXPECT_EQ(Sent("instances.addAccessConfig"),
            (std::vector<json>{{{"type", "ONE_TO_ONE_NAT"}, {"natIP", "1.2.3.4"}, {"networkTier", "PREMIUM"},
                                {"setPublicPtr", true}, {"publicPtrDomainName", "vm.example."}}}))
      << "the tier the first entry had stays";

  // Scope aliases go out as full scopes; the machine type as its zonal link.
  cloud->ClearRequests();
  changed["service_account"] = {{{"email", "other@p.example"}, {"scopes", {"compute-ro"}}}};
  changed["machine_type"] = "n1-standard-4";
  ASSERT_TRUE(h.Apply(changed));
  const json account = Sent("instances.setServiceAccount").at(0);
  EXPECT_EQ(account["email"], "other@p.example");
  ASSERT_EQ(account["scopes"].size(), 1u);
  // Checks the ending alone, which is enough to show that compute-ro was expanded.
  EXPECT_TRUE(account["scopes"][0].get<std::string>().ends_with("compute.readonly")) << account.dump();
  EXPECT_EQ(Sent("instances.setMachineType"),
            (std::vector<json>{{{"machineType", "projects/p/zones/z/machineTypes/n1-standard-4"}}}));
}

TEST_F(InstanceUpdate, AliasRangesAreClearedBeforeNewOnesAreSet) {
  json base = Base();
  base["network_interface"][0]["alias_ip_range"] = {{{"ip_cidr_range", "10.0.1.0/24"}}};
  platform::vz::Harness h = Created(base, "RUNNING");
  json changed = base;
  changed["network_interface"][0]["alias_ip_range"] = {{{"ip_cidr_range", "10.0.2.0/24"}, {"subnetwork_range_name", "r"}}};
  ASSERT_TRUE(h.Apply(changed));
  // The read between the two writes fetches the fingerprint that the first write changed. An
  // interface with no ranges needs no clearing and gets a single request.
  EXPECT_EQ(Calls(), (Ids{"instances.updateNetworkInterface", "instances.get", "instances.updateNetworkInterface"}));
  const std::vector<json> sent = Sent("instances.updateNetworkInterface");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (json{{"aliasIpRanges", json::array()}, {"fingerprint", "nic-0"}})) << "the empty list is sent";
  EXPECT_NE(sent[1]["fingerprint"], "nic-0") << "the fingerprint the clearing gave";
  EXPECT_EQ(sent[1]["aliasIpRanges"], (json{{{"ipCidrRange", "10.0.2.0/24"}, {"subnetworkRangeName", "r"}}}));

  // Clearing every configured range sends the clearing request alone.
  cloud->ClearRequests();
  // With the field gone there is nothing to set afterwards, so the second request is left out.
  changed["network_interface"][0].erase("alias_ip_range");
  ASSERT_TRUE(h.Apply(changed));
  EXPECT_EQ(Writes(), (Ids{"instances.updateNetworkInterface"}));
}

TEST_F(InstanceUpdate, InterfacesThatDoNotMatchTheLiveOnesFailBeforeAnyInterfaceRequest) {
  const struct {
    const char* name;
    std::function<void(json&)> edit;
    const char* error;
  } cases[] = {
      {"one more live interface",
       [](json& inst) { inst["networkInterfaces"].push_back({{"name", "nic1"}}); },
       "Instance had unexpected number of network interfaces: 2"},
      {"renamed live interface", [](json& inst) { inst["networkInterfaces"][0]["name"] = "nic9"; },
       "Instance networkInterface had unexpected name: nic9"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    cloud->Remove(kStored);
    platform::vz::Harness h = Created(Base(), "RUNNING");
    // Edited after Created has refreshed, so the state still knows one interface named nic0 while
    // the live instance differs. Passing the edit to Created would have put it into the state as
    // well.
    json inst = *cloud->Resource(kStored);
    k.edit(inst);
    cloud->Put(kStored, inst);
    json changed = Base();
    // Gives the update a reason to reach the interface step, where the live interfaces are
    // compared with the state.
    changed["network_interface"][0]["alias_ip_range"] = {{{"ip_cidr_range", "10.0.1.0/24"}}};
    auto applied = h.Apply(changed);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().Message(), k.error);
    EXPECT_TRUE(Sent("instances.updateNetworkInterface").empty());
  }
}

TEST_F(InstanceUpdate, EachMetadataAttemptSendsTheFingerprintItJustRead) {
  platform::vz::Harness h = Created(Base(), "RUNNING");
  json changed = Base();
  changed["metadata"] = {{"k", "w"}};
  // The first write meets a dropped connection after someone else changed
  // the metadata; the next attempt must present the fingerprint it reads.
  cloud->Handle("instances.setMetadata", [](const Recorded&, cloudtest::FakeCloud& c) {
    // Stands for another client's change: the stored fingerprint moves from md-0 to md-1 between
    // the two attempts.
    json inst = *c.Resource(kStored);
    inst["metadata"]["fingerprint"] = "md-1";
    c.Put(kStored, inst);
    // The handler removes itself, so the next attempt is answered by the fake in its usual way and
    // succeeds.
    c.Handle("instances.setMetadata", nullptr);
    // The text about the reset connection is what gets this retried. The refusal scripted further
    // down has the same code 400 and is sent once.
    return Answer::Error(400, "backend: connection reset by peer");
  });
  auto applied = h.Apply(changed);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(Calls(), (Ids{"instances.get", "instances.setMetadata", "instances.get", "instances.setMetadata"}));
  const std::vector<json> sent = Sent("instances.setMetadata");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["fingerprint"], "md-0");
  EXPECT_EQ(sent[1]["fingerprint"], "md-1");
  EXPECT_EQ(sent[1]["items"], (json{{{"key", "k"}, {"value", "w"}}}));
  EXPECT_EQ(h.Attr("metadata.k"), "w");

  // A refused write ends the update with its own message.
  cloud->ClearRequests();
  changed["metadata"] = {{"k", "x"}};
  cloud->Script({.method = "instances.setMetadata"}, Answer::Error(400, "bad metadata", "invalid"));
  applied = h.Apply(changed);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().Message().starts_with("Error updating metadata: ")) << applied.error().Message();
  EXPECT_EQ(Sent("instances.setMetadata").size(), 1u);
}

TEST_F(InstanceUpdate, AFailedBlockKeepsWhatWasAppliedBeforeIt) {
  platform::vz::Harness h = Created(Base(), "RUNNING");
  json changed = Base();
  changed["metadata"] = {{"k", "new"}};
  changed["tags"] = {"db"};
  cloud->Script({.method = "instances.setTags"}, Answer::Error(400, "bad tags", "invalid"));
  auto applied = h.Apply(changed);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().Message().starts_with("Error updating tags: ")) << applied.error().Message();
  // Metadata was written before the tags failed, so the state takes its new value, while tags keep
  // the old one and still differ from the configuration.
  EXPECT_EQ(h.Attr("metadata.k"), "new");
  EXPECT_EQ(h.Get("tags"), (json{"web"}));
  EXPECT_EQ(Writes(), (Ids{"instances.setMetadata", "instances.setTags"}))
      << "nothing after the failed block";

  // An instance stopped for a change that then fails stays stopped.
  cloud->ClearRequests();
  // Going back to Base() also means that metadata returns from new to v, since the state kept the
  // value applied above.
  changed = Base();
  changed["machine_type"] = "n1-standard-2";
  changed["labels"] = {{"team", "z"}};
  cloud->Script({.method = "instances.setMachineType"}, Answer::Error(400, "no such type", "invalid"));
  applied = h.Apply(changed);
  ASSERT_FALSE(applied);
  EXPECT_EQ(Sent("instances.start").size(), 0u);
  // The stop had already been done when the machine type was refused, and the start comes after
  // that step, so it is not reached.
  EXPECT_EQ((*cloud->Resource(kStored))["status"], "TERMINATED");
  EXPECT_EQ(h.Attr("labels.team"), "z") << "the labels block ran first";
  EXPECT_EQ(h.Attr("machine_type"), "n1-standard-1");

  // With a stop-requiring change the desired status is not saved on its own.
  cloud->Remove(kStored);
  platform::vz::Harness again = Created(Base(), "RUNNING");
  changed = Base();
  changed["machine_type"] = "n1-standard-2";
  changed["desired_status"] = "TERMINATED";
  cloud->Script({.method = "instances.setMachineType"}, Answer::Error(400, "no such type", "invalid"));
  ASSERT_FALSE(again.Apply(changed));
  EXPECT_EQ(Writes(), (Ids{"instances.stop", "instances.setMachineType"}));
  // The stop itself went through, but the state does not record the desired status, so the
  // configuration still differs from it.
  EXPECT_EQ(again.Attr("desired_status"), "");
}

TEST_F(InstanceUpdate, AStartWithDiskKeysCarriesOneEntryPerKeyedDisk) {
  json base = Base();
  // The boot disk gets a raw key and a2 a KMS key, while a1 has none and must be missing from the
  // request body.
  base["boot_disk"][0]["disk_encryption_key_raw"] = "SGVsbG8gV29ybGQgMTIzNDU2Nzg5MDEyMzQ1Njc4OTA=";
  base["attached_disk"][1]["kms_key_self_link"] = "projects/p/locations/l/keyRings/r/cryptoKeys/k";
  platform::vz::Harness h = Created(base, "TERMINATED");
  json changed = base;
  changed["desired_status"] = "RUNNING";
  ASSERT_TRUE(h.Apply(changed));
  // One keyed disk is enough to need this call in place of the plain start.
  EXPECT_EQ(Writes(), (Ids{"instances.startWithEncryptionKey"}));
  const json body = Sent("instances.startWithEncryptionKey").at(0);
  // Sources are sent as full disk paths although the configuration has bare names. The raw key
  // goes into rawKey and the KMS link into kmsKeyName.
  EXPECT_EQ(body, (json{{"disks",
                         {{{"source", "projects/p/zones/z/disks/boot"},
                           {"diskEncryptionKey", {{"rawKey", "SGVsbG8gV29ybGQgMTIzNDU2Nzg5MDEyMzQ1Njc4OTA="}}}},
                          {{"source", "projects/p/zones/z/disks/a2"},
                           {"diskEncryptionKey", {{"kmsKeyName", "projects/p/locations/l/keyRings/r/cryptoKeys/k"}}}}}}}));
  EXPECT_EQ(h.Attr("desired_status"), "RUNNING");
}

TEST_F(InstanceUpdate, AnInstanceGoneBeforeTheUpdateLeavesTheState) {
  platform::vz::Harness h = Created(Base(), "RUNNING");
  // Removed behind the harness's back, so the state still lists the instance when the update
  // begins.
  cloud->Remove(kStored);
  json changed = Base();
  changed["labels"] = {{"team", "y"}};
  auto applied = h.Apply(changed);
  ASSERT_TRUE(applied) << applied.error().Message();
  // The update ends without an error and drops the instance from the state, instead of failing on
  // a label change that has no target.
  EXPECT_FALSE(h.Exists());
}

}  // namespace
}  // namespace provider::instances

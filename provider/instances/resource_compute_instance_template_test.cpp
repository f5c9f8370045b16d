/*
 * Drives the instance template resource through plan, apply, refresh, import and destroy against a
 * fake cloud, and checks both the requests sent and the state kept. A test usually applies a small
 * config, edits the record the cloud stores to imitate a server-side change, refreshes, and
 * expects an empty plan. The cloud is shared by the harnesses of one test while each harness holds
 * its own state, so names and recorded requests carry over between table cases unless a case
 * clears or renames them. The disk ordering functions are also tested directly on plain JSON,
 * without a cloud.
 */
#include "provider/instances/resource_compute_instance_template.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "provider/instances/instance_cloud_test_support.h"
#include "testing/log_capture.h"

namespace provider::instances {
namespace {

using cloudtest::json;
using cloudtest::ResourceRoute;
using platform::vz::Harness;
using platform::vz::InstanceState;

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Adds the template route and two images to the shared instance cloud. The helpers look at a
// template from both ends: Inserted shows what the provider sent, while Stored and Store read and
// replace what the server holds.
class TemplateTest : public cloudtest::InstanceCloudTest {
 protected:
  void SetUp() override {
    InstanceCloudTest::SetUp();
    // The listed server fields are ones the service fills in, so tests need not supply them.
    // Template records are kept under keys that start with "compute/v1/", which Stored and Store
    // have to repeat.
    cloud->AddRoute({.collection = "compute/v1/projects/{project}/global/instanceTemplates",
                     .object = "compute/v1/projects/{project}/global/instanceTemplates/{name}",
                     .operations = ResourceRoute::Operations::kCompute,
                     .base = "compute/v1/",
                     .server_fields = {"selfLink", "id", "creationTimestamp"}});
    // "fam" is a family of project p, "img1" an image of it.
    cloud->Put("projects/p/global/images/family/fam", {{"name", "fam-v1"}});
    cloud->Put("projects/p/global/images/img1", {{"name", "img1"}});
    // A family lookup finds only the families stored.
    cloud->Handle("images.getFromFamily", [](const cloudtest::Recorded& r, cloudtest::FakeCloud& c) {
      // Images are stored without the API prefix, so it is cut from the request path first:
      // "/compute/v1/projects/p/global/images/family/fam" becomes the key
      // "projects/p/global/images/family/fam". A name such as "nope" finds nothing and gets a 404.
      std::optional<json> family = c.Resource(r.path.substr(std::string_view("/compute/v1/").size()));
      return family ? cloudtest::Answer::JSON(*family) : cloudtest::Answer::Error(404, "not found");
    });
  }

  // Each call gives a harness with no state of its own on the same cloud, which lets a test import
  // a template that another harness created.
  Harness H() { return HarnessFor("zentara_compute_instance_template"); }

  // The short form "p/fam" has to be resolved to "projects/p/global/images/family/fam" before it
  // is sent, so even this config exercises the image lookup.
  static json Minimal() {
    return {{"name", "t"}, {"machine_type", "n1-standard-1"}, {"disk", {{{"source_image", "p/fam"}}}}};
  }
  // The template record of the last insert.
  json Inserted() const {
    // Null when no insert was recorded, which is how tests assert that a failure came before the
    // request.
    std::vector<json> sent = Sent("instanceTemplates.create");
    return sent.empty() ? json() : sent.back();
  }
  // Empty when the cloud has no such template, so callers that dereference the result rely on an
  // earlier successful apply.
  std::optional<json> Stored(const std::string& project, const std::string& name) const {
    return cloud->Resource("compute/v1/projects/" + project + "/global/instanceTemplates/" + name);
  }
  // Writes straight into the cloud, past the provider, and forces the record's name to match its
  // key. No harness notices until it refreshes or imports.
  void Store(const std::string& project, const std::string& name, json tmpl) {
    tmpl["name"] = name;
    cloud->Put("compute/v1/projects/" + project + "/global/instanceTemplates/" + name, std::move(tmpl));
  }
};

// ---- Names ----

TEST_F(TemplateTest, NamesComeFromTheNameThePrefixOrTheUniqueNameGenerator) {
  // The unique suffix is a 14-digit time, 4 digits and 8 hex digits, 26 characters in all. The
  // patterns spell out the time literally, so they depend on the test clock standing at that
  // moment. Without a name or prefix the result is 10 + 26 = 36 characters.
  const std::string prefix37(37, 'a');
  struct Case {
    const char* what;
    json name, prefix;
    std::string error;  // a plan failure holding this
    std::string pattern;
  } cases[] = {
      {"a 37-character prefix", nullptr, prefix37, "", prefix37 + "20231114221320[0-9]{4}[0-9a-f]{8}"},
      {"a 38-character prefix", nullptr, std::string(38, 'a'),
       "\"name_prefix\" cannot be longer than 37 characters, name is limited to 63", ""},
      {"neither", nullptr, nullptr, "", "varozudaz-20231114221320[0-9]{4}[0-9a-f]{8}"},
      {"both", "t", "pre-", "conflicts with name_prefix", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json config = Minimal();
    // Minimal sets a name, which would conflict with the prefix in the cases that configure only a
    // prefix.
    config.erase("name");
    if (!c.name.is_null()) config["name"] = c.name;
    if (!c.prefix.is_null()) config["name_prefix"] = c.prefix;
    Harness h = H();
    // The cloud outlives each case. Without this, the failing 38-character case would find the
    // insert of the 37-character case before it and the null check would fail.
    cloud->ClearRequests();
    auto applied = h.Apply(config);
    if (!c.error.empty()) {
      ASSERT_FALSE(applied);
      EXPECT_TRUE(Contains(applied.error().Message(), c.error)) << applied.error().Message();
      EXPECT_TRUE(Inserted().is_null()) << "nothing is sent";
      continue;
    }
    ASSERT_TRUE(applied) << applied.error().Message();
    // The generated name is known only from the state, so the request body and the id are checked
    // against it rather than against a literal.
    const std::string name = h.Attr("name");
    EXPECT_TRUE(RE2::FullMatch(name, c.pattern)) << name;
    EXPECT_LE(name.size(), 63u);
    EXPECT_EQ(Inserted()["name"], name);
    EXPECT_EQ(h.State()->id, "projects/p/global/instanceTemplates/" + name);
    EXPECT_TRUE(h.Plan(config)->Empty()) << "the generated name stays";
    // No read gives the prefix back: after an import the configured one is
    // taken as it is, and the live template stays.
    Harness imported = H();
    // The fresh harness knows the template only by its full name, so its state has no prefix to
    // compare with the configured one.
    platform::Status st = imported.Import(name);
    ASSERT_TRUE(st) << st.error().Message();
    auto plan = imported.Plan(config);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_FALSE(plan->RequiresNew()) << "an import would replace the live template";
    EXPECT_TRUE(plan->Empty());
    if (!c.prefix.is_null()) {
      // The whole list is compared, so a second warning would fail the test as well.
      EXPECT_EQ(plan->warnings, std::vector<std::string>{"\"name_prefix\": value taken as configured: the service "
                                                         "never returns it, and the imported state holds none"});
    }
  }
  // The longest prefix fills a name exactly.
  EXPECT_EQ(prefix37.size() + 26, 63u);
}

// ---- The create request ----

TEST_F(TemplateTest, CreateSendsDisksInOrderWithTheirStartValues) {
  // The first disk asks for `boot` false and the second for `auto_delete` false, to show how the
  // request treats both. The third is a scratch disk that overrides the starting type and
  // interface.
  json config = Minimal();
  config["disk"] = {
      {{"source_image", "p/fam"}, {"boot", false}, {"labels", {{"a", "b"}}}},
      {{"source", "projects/p/zones/z/disks/d1"}, {"auto_delete", false}, {"device_name", "data"}},
      {{"type", "SCRATCH"}, {"disk_type", "local-ssd"}, {"disk_size_gb", 375}, {"interface", "NVME"}},
  };
  config["network_interface"] = {{{"network", "default"}}};
  config["metadata"] = {{"k", "v"}};
  config["tags"] = {"web"};
  config["labels"] = {{"team", "x"}};
  config["description"] = "d";
  config["instance_description"] = "inst";
  Harness h = H();
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();

  const json body = Inserted();
  EXPECT_EQ(body["description"], "d");
  const json& props = body["properties"];
  // The first disk is sent as the boot disk despite its configured false. False values are left
  // out rather than sent: the later disks have no "boot", and the second has no "autoDelete". The
  // second also has no "initializeParams", because it attaches an existing disk, while the first
  // gets the "pd-standard" type that its block did not name.
  EXPECT_EQ(props["disks"], json::parse(R"([
    {"type": "PERSISTENT", "mode": "READ_WRITE", "interface": "SCSI", "boot": true, "autoDelete": true,
     "initializeParams": {"diskType": "pd-standard", "sourceImage": "projects/p/global/images/family/fam",
                          "labels": {"a": "b"}}},
    {"type": "PERSISTENT", "mode": "READ_WRITE", "interface": "SCSI", "deviceName": "data",
     "source": "projects/p/zones/z/disks/d1"},
    {"type": "SCRATCH", "mode": "READ_WRITE", "interface": "NVME", "autoDelete": true,
     "initializeParams": {"diskType": "local-ssd", "diskSizeGb": 375}}
  ])")) << props["disks"].dump();
  EXPECT_EQ(props["machineType"], "n1-standard-1");
  EXPECT_EQ(props["description"], "inst");
  // No scheduling block is configured, yet the maintenance policy is still sent.
  EXPECT_EQ(props["scheduling"], (json{{"onHostMaintenance", "MIGRATE"}}));
  EXPECT_EQ(props["networkInterfaces"][0]["network"], "projects/p/global/networks/default");
  EXPECT_EQ(props["metadata"]["items"], json::parse(R"([{"key": "k", "value": "v"}])"));
  EXPECT_EQ(props["tags"]["items"], json::array({"web"}));
  EXPECT_EQ(props["labels"], (json{{"team", "x"}}));
  // Settings that were not configured must be missing from the request, not sent as false, null or
  // empty lists.
  for (const char* absent : {"canIpForward", "guestAccelerators", "serviceAccounts", "shieldedVmConfig",
                             "displayDevice", "minCpuPlatform"})
    EXPECT_FALSE(props.contains(absent)) << absent;

  // Read back in the configured order: nothing to do. The first disk reads
  // as the boot disk it was sent as, which its configured false is too,
  // and so is a `boot` left out.
  EXPECT_EQ(h.Attr("disk.0.boot"), "true");
  EXPECT_EQ(h.Attr("disk.1.device_name"), "data");
  EXPECT_EQ(h.Attr("disk.2.interface"), "NVME");
  EXPECT_EQ(h.Attr("disk.0.source_image"), "projects/p/global/images/family/fam");
  // The first pass plans the config as applied, with `boot` false on disk 0; the second removes
  // the key. Since every settable field replaces the template, a difference on either would plan a
  // new one.
  for (bool configured : {true, false}) {
    SCOPED_TRACE(configured ? "boot = false" : "no boot");
    json same = config;
    if (!configured) same["disk"][0].erase("boot");
    auto again = h.Plan(same);
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE(again->Empty()) << again->RequiresNewKeys().size();
  }
}

// The offending disk is the second one, behind a valid source disk, which shows that the check is
// not limited to the boot disk. The message lists the whole group of fields whichever of them was
// set.
TEST_F(TemplateTest, ASourceDiskTakesNoFieldsOfANewDisk) {
  json config = Minimal();
  Harness h = H();
  // Refused by the plan, before any request.
  for (const json& extra : {json{{"disk_size_gb", 10}}, json{{"disk_name", "n"}}, json{{"disk_type", "pd-ssd"}},
                            json{{"source_image", "img"}}, json{{"labels", {{"a", "b"}}}}}) {
    json disk = {{"source", "d2"}};
    disk.update(extra);
    config["disk"] = {{{"source", "projects/p/zones/z/disks/d1"}}, disk};
    auto planned = h.Plan(config);
    ASSERT_FALSE(planned) << extra.dump();
    EXPECT_EQ(planned.error().Message(),
              "Cannot use `source` with any of the fields in [disk_size_gb disk_name disk_type source_image labels]");
    // Nothing has been applied at this point, so an empty request log proves that the plan refused
    // the disk without asking the server.
    EXPECT_TRUE(cloud->Requests().empty()) << extra.dump();
  }
  EXPECT_FALSE(h.Exists());

  // A source alone sends no initializeParams.
  config["disk"] = {{{"source", "projects/p/zones/z/disks/d1"}}};
  // The same harness is used after five refused plans, which left no state behind, so this apply
  // is a creation.
  ASSERT_TRUE(h.Apply(config));
  EXPECT_FALSE(Inserted()["properties"]["disks"][0].contains("initializeParams"));
  EXPECT_EQ(Inserted()["properties"]["disks"][0]["source"], "projects/p/zones/z/disks/d1");
}

// "nope" is stored neither as an image nor as a family. The image is resolved while the request is
// being built, so the failure has to leave no insert in the log.
TEST_F(TemplateTest, AnUnknownImageFailsCreateBeforeTheInsert) {
  json config = Minimal();
  config["disk"] = {{{"source_image", "nope"}}};
  Harness h = H();
  auto applied = h.Apply(config);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(Contains(applied.error().Message(), "Error resolving image name 'nope': Could not find image or family nope"))
      << applied.error().Message();
  EXPECT_TRUE(Inserted().is_null());
}

// `scheduling` holds just the expected policy string, not the whole object. Null `accelerators`
// means that the key must be absent: with one block of count 0 the filtered list is empty, and an
// empty list must not be sent.
TEST_F(TemplateTest, SchedulingAndAcceleratorsOfTheRequest) {
  struct Case {
    const char* what;
    json extra;
    json scheduling;    // expected onHostMaintenance
    json accelerators;  // expected guestAccelerators (null: absent)
  } cases[] = {
      {"no block", json::object(), "MIGRATE", nullptr},
      {"preemptible alone", {{"scheduling", {{{"preemptible", true}}}}}, "TERMINATE", nullptr},
      {"preemptible with a policy", {{"scheduling", {{{"preemptible", true}, {"on_host_maintenance", "MIGRATE"}}}}},
       "MIGRATE", nullptr},
      {"an accelerator of count 0 is left out",
       {{"guest_accelerator", {{{"count", 0}, {"type", "k80"}}, {{"count", 2}, {"type", "nvidia-tesla-k80"}}}}},
       "MIGRATE", json::parse(R"([{"acceleratorCount": 2, "acceleratorType": "nvidia-tesla-k80"}])")},
      {"only count 0", {{"guest_accelerator", {{{"count", 0}, {"type", "k80"}}}}}, "MIGRATE", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json config = Minimal();
    // The templates of earlier cases stay in the cloud, so each case gets its own name, t0 to t4.
    config["name"] = "t" + std::to_string(n++);
    // Merges top-level keys over the minimal config, so a case names just the blocks it adds.
    config.update(c.extra);
    Harness h = H();
    auto applied = h.Apply(config);
    ASSERT_TRUE(applied) << applied.error().Message();
    const json props = Inserted()["properties"];
    EXPECT_EQ(props["scheduling"]["onHostMaintenance"], c.scheduling) << props["scheduling"].dump();
    // The case without extra settings also compares the whole object, to show that the policy is
    // the single key sent.
    if (c.extra.empty()) {
      EXPECT_EQ(props["scheduling"], (json{{"onHostMaintenance", "MIGRATE"}}));
    }
    if (c.accelerators.is_null()) {
      EXPECT_FALSE(props.contains("guestAccelerators")) << props.dump();
    } else {
      EXPECT_EQ(props["guestAccelerators"], c.accelerators);
    }
  }
}

// ---- Plan checks ----

TEST_F(TemplateTest, PlanChecksReportTheirErrorsTogether) {
  // Two independent checks fail here: disk 1 claims to be a boot disk, and disk 2 is a scratch
  // disk without a size, which reads as 0. Both messages have to appear in the one plan error, so
  // a user can correct them in one go.
  json config = Minimal();
  config["disk"] = {{{"source_image", "p/fam"}},
                    {{"source_image", "p/fam"}, {"boot", true}},
                    {{"type", "SCRATCH"}, {"disk_type", "local-ssd"}}};
  auto plan = H().Plan(config);
  ASSERT_FALSE(plan);
  const std::string msg = plan.error().Message();
  EXPECT_TRUE(Contains(msg, "SCRATCH disks must be exactly 375GB, disk 2 is 0")) << msg;
  EXPECT_TRUE(Contains(msg, "Only the first disk specified in instance_template can be the boot disk. disk.1.boot was true"))
      << msg;
}

// The rule works in both directions: a SCRATCH disk needs type local-ssd and 375 GB, and a
// local-ssd disk needs to be SCRATCH. The lower-case "scratch" case therefore fails through the
// second direction, as its type does not count as SCRATCH.
TEST_F(TemplateTest, ScratchDiskRules) {
  struct Case {
    json disks;
    std::string error;  // "" for a valid plan
  } cases[] = {
      {{{{"type", "SCRATCH"}, {"disk_type", "local-ssd"}, {"disk_size_gb", 375}}}, ""},
      {{{{"type", "SCRATCH"}, {"disk_type", "pd-ssd"}, {"disk_size_gb", 375}}},
       "SCRATCH disks must have a disk_type of local-ssd. disk 0 has disk_type pd-ssd"},
      {{{{"source_image", "p/fam"}}, {{"type", "PERSISTENT"}, {"disk_type", "local-ssd"}}},
       "disks with a disk_type of local-ssd must be SCRATCH disks. disk 1 is a PERSISTENT disk"},
      {{{{"source_image", "p/fam"}}, {{"type", "SCRATCH"}, {"disk_type", "local-ssd"}, {"disk_size_gb", 100}}},
       "SCRATCH disks must be exactly 375GB, disk 1 is 100"},
      // Exact and case-sensitive.
      {{{{"type", "scratch"}, {"disk_type", "local-ssd"}, {"disk_size_gb", 375}}},
       "disks with a disk_type of local-ssd must be SCRATCH disks. disk 0 is a scratch disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disks.dump());
    json config = Minimal();
    config["disk"] = c.disks;
    auto plan = H().Plan(config);
    if (c.error.empty()) {
      EXPECT_TRUE(plan) << plan.error().Message();
    } else {
      ASSERT_FALSE(plan);
      // Each case breaks one rule, so the full message can be compared instead of a part of it.
      EXPECT_EQ(plan.error().Message(), c.error);
    }
  }
}

TEST_F(TemplateTest, ASourceImageIsComparedByWhatItResolvesTo) {
  Harness h = H();
  ASSERT_TRUE(h.Apply(Minimal()));
  // The state holds the resolved path, not the configured "p/fam". The comparisons below rest on
  // this.
  ASSERT_EQ(h.Attr("disk.0.source_image"), "projects/p/global/images/family/fam");
  // The first three spellings resolve to the stored family, so they plan nothing. "img1" resolves
  // to a single image, which differs from the family and has to replace the template.
  struct Case {
    const char* image;
    bool replaces;
  } cases[] = {
      {"p/fam", false},
      {"projects/p/global/images/family/fam", false},
      {"global/images/family/fam", false},
      {"img1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    json config = Minimal();
    config["disk"][0]["source_image"] = c.image;
    auto plan = h.Plan(config);
    ASSERT_TRUE(plan) << plan.error().Message();
    if (!c.replaces) {
      EXPECT_TRUE(plan->Empty());
    } else {
      std::vector<std::string> keys = plan->RequiresNewKeys();
      // Looks for the image key itself, since a replacement caused by some other field would not
      // prove the comparison.
      EXPECT_NE(std::find(keys.begin(), keys.end(), "disk.0.source_image"), keys.end());
    }
  }
  // An image that resolves nowhere fails the plan.
  json config = Minimal();
  // The state from the first apply is still held, so this is a change of image and the plan has to
  // resolve the new name in order to compare it.
  config["disk"][0]["source_image"] = "nope";
  auto plan = h.Plan(config);
  ASSERT_FALSE(plan);
  EXPECT_TRUE(Contains(plan.error().Message(), "Could not find image or family nope")) << plan.error().Message();
}

// ---- Disk order ----

json Disk(json fields) {
  // Starts with every member present and mostly blank, as a flattened block would be, so that a
  // case spells out just what tells its disks apart.
  json m = {{"auto_delete", true},  {"boot", false},   {"device_name", ""}, {"disk_name", ""},
            {"disk_size_gb", 0},    {"disk_type", ""}, {"interface", ""},   {"labels", json::object()},
            {"mode", ""},           {"source", ""},    {"source_image", ""}, {"type", ""}};
  m.update(fields);
  return m;
}
// A server disk told apart by its "tag" label.
json Server(const char* tag, json fields) {
  json m = Disk(std::move(fields));
  // Set after the given fields, so labels passed by a case would be replaced. Labels are not among
  // the characteristics compared, so the tag can identify a disk without influencing where it
  // goes.
  m["labels"] = {{"tag", tag}};
  return m;
}
// A disk without a tag shows as "?". Held disks have none, so a held disk that slipped into the
// result in place of a server disk would be visible.
std::vector<std::string> Tags(const json& disks) {
  std::vector<std::string> out;
  for (const json& d : disks) out.push_back(d["labels"].value("tag", "?"));
  return out;
}

TEST(ReorderDisks, PutsServerDisksIntoTheHeldOrder) {
  const json boot = Disk({{"boot", true}});
  const json serverBoot = Server("boot", {{"boot", true}});
  // The scratch case has a held disk with a blank interface that takes the SCSI server disk, while
  // the NVME disks fill slots 1 and 3 in the order they arrive. In the characteristics case a
  // blank held mode equals READ_WRITE, and std1 and std2 take slots 2 and 3 because a slot is used
  // once. Two boot disks both go to slot 0, where the later one stays. Lists of 2 and 3 disks, or
  // 0 and 2 after an import, keep the server's order.
  struct Case {
    const char* what;
    json held, server;
    std::vector<std::string> want;
  } cases[] = {
      {"device names in another order",
       {boot, Disk({{"device_name", "a"}}), Disk({{"device_name", "b"}})},
       {serverBoot, Server("b", {{"device_name", "b"}}), Server("a", {{"device_name", "a"}})},
       {"boot", "a", "b"}},
      {"scratch disks matched per interface, in held order",
       {boot, Disk({{"type", "SCRATCH"}, {"interface", "NVME"}}), Disk({{"type", "SCRATCH"}}),
        Disk({{"type", "SCRATCH"}, {"interface", "NVME"}})},
       {serverBoot, Server("scsi", {{"type", "SCRATCH"}, {"interface", "SCSI"}}),
        Server("nvme1", {{"type", "SCRATCH"}, {"interface", "NVME"}}),
        Server("nvme2", {{"type", "SCRATCH"}, {"interface", "NVME"}})},
       {"boot", "nvme1", "scsi", "nvme2"}},
      {"known by source or disk name",
       {boot, Disk({{"disk_name", "dn"}}), Disk({{"source", "https://x/compute/v1/projects/p/zones/z/disks/s"}})},
       {serverBoot, Server("src", {{"source", "https://x/compute/v1/projects/p/zones/z/disks/s"}}),
        Server("dn", {{"disk_name", "dn"}})},
       {"boot", "dn", "src"}},
      {"known by nothing else: the first held disk with equal characteristics",
       {boot,
        Disk({{"mode", "READ_ONLY"}, {"disk_type", "pd-ssd"}, {"disk_size_gb", 10}, {"source_image", "img"}}),
        Disk({{"disk_type", "pd-standard"}}), Disk({{"disk_type", "pd-standard"}})},
       {serverBoot, Server("std1", {{"mode", "READ_WRITE"}, {"disk_type", "pd-standard"}}),
        Server("ssd", {{"mode", "READ_ONLY"}, {"disk_type", "pd-ssd"}, {"disk_size_gb", 10}, {"source_image", "img"}}),
        Server("std2", {{"mode", "READ_WRITE"}, {"disk_type", "pd-standard"}})},
       {"boot", "ssd", "std1", "std2"}},
      {"a disk that matches nothing goes last",
       {boot, Disk({{"device_name", "a"}}), Disk({{"disk_type", "pd-ssd"}})},
       {serverBoot, Server("other", {{"disk_type", "pd-balanced"}}), Server("a", {{"device_name", "a"}})},
       {"boot", "a", "other"}},
      {"a second boot disk leaves a slot empty",
       {boot, Disk({{"device_name", "a"}})},
       {Server("boot1", {{"boot", true}}), Server("boot2", {{"boot", true}})},
       {"boot2"}},
      {"lengths differ", {boot, Disk({{"device_name", "a"}})},
       {Server("b", {{"device_name", "b"}}), serverBoot, Server("a", {{"device_name", "a"}})},
       {"b", "boot", "a"}},
      {"after import", json::array(), {Server("x", json::object()), serverBoot}, {"x", "boot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Tags(reorderDisks(c.held, c.server)), c.want);
  }
}

TEST(ReorderDisks, CharacteristicsReadMissingMembersAsDefaults) {
  // A missing mode reads as READ_WRITE, which lets a block that leaves it out match a server disk
  // that spells it out.
  EXPECT_EQ(diskCharacteristicsFromMap(json::object()),
            (diskCharacteristics{.mode = "READ_WRITE", .diskType = "", .diskSizeGb = "", .autoDelete = false,
                                 .sourceImage = ""}));
  // A size of 0 becomes "0" and a missing size becomes "", so the two are not equal. A blank mode
  // is treated like a missing one elsewhere, but here just the size is checked.
  EXPECT_EQ(diskCharacteristicsFromMap({{"disk_size_gb", 0}, {"mode", ""}}).diskSizeGb, "0");
  // A configured size and the server's 64-bit size compare as text.
  EXPECT_EQ(diskCharacteristicsFromMap({{"disk_size_gb", 10}}), diskCharacteristicsFromMap({{"disk_size_gb", 10LL}}));
}

// The two data disks are configured as b before a, so sorting by name would not give the right
// answer by accident.
TEST_F(TemplateTest, ReadKeepsTheConfiguredDiskOrder) {
  json config = Minimal();
  config["disk"] = {{{"source_image", "p/fam"}},
                    {{"device_name", "b"}, {"source", "projects/p/zones/z/disks/b"}},
                    {{"device_name", "a"}, {"source", "projects/p/zones/z/disks/a"}}};
  Harness h = H();
  ASSERT_TRUE(h.Apply(config));
  // The server lists the disks in another order.
  json stored = *Stored("p", "t");
  // The stored list starts as boot, b, a. The first swap gives boot, a, b and the second a, boot,
  // b, so no disk is left in its configured position.
  std::swap(stored["properties"]["disks"][1], stored["properties"]["disks"][2]);
  std::swap(stored["properties"]["disks"][0], stored["properties"]["disks"][1]);
  Store("p", "t", stored);
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("disk.0.boot"), "true");
  EXPECT_EQ(h.Attr("disk.1.device_name"), "b");
  EXPECT_EQ(h.Attr("disk.2.device_name"), "a");
  // Without reordering on read, each moved disk would differ from its block and the plan would
  // replace the template.
  EXPECT_TRUE(h.Plan(config)->Empty());
}

TEST_F(TemplateTest, AServerImageThatIsNoLinkFailsTheRead) {
  Harness h = H();
  ASSERT_TRUE(h.Apply(Minimal()));
  json stored = *Stored("p", "t");
  // The read turns the server's image into a relative reference, and a bare name has no path to
  // take one from.
  stored["properties"]["disks"][0]["initializeParams"]["sourceImage"] = "debian";
  stored["properties"]["machineType"] = "n2-standard-2";
  Store("p", "t", stored);
  platform::Status refreshed = h.Refresh();
  ASSERT_FALSE(refreshed);
  // The full text is compared, to pin the context that each layer puts in front of the error:
  // first the disk flattening, then the conversion of the image.
  EXPECT_EQ(refreshed.error().Message(),
            "error flattening disks: Error expanding source image input to relative URI: Could not expand image or "
            "family \"debian\" into a relative URI");
}

// ---- Read ----

TEST_F(TemplateTest, ReadKeepsTheConfiguredStartupScript) {
  // The script has an attribute of its own but travels as a metadata item, so the read has to tell
  // it apart from the configured `metadata` map.
  json config = Minimal();
  config["metadata_startup_script"] = "echo hi";
  config["metadata"] = {{"k", "v"}};
  Harness h = H();
  ASSERT_TRUE(h.Apply(config));
  // The script is appended under the key "startup-script", after the entry from the map.
  EXPECT_EQ(Inserted()["properties"]["metadata"]["items"],
            json::parse(R"([{"key": "k", "value": "v"}, {"key": "startup-script", "value": "echo hi"}])"));
  // Whatever the server holds as the script is not compared.
  json stored = *Stored("p", "t");
  // The server's script item has no value at all. Were it copied into the state, the configured
  // "echo hi" would look changed.
  stored["properties"]["metadata"] = {{"fingerprint", "fp"},
                                      {"items", {{{"key", "k"}, {"value", "v"}}, {{"key", "startup-script"}}}}};
  Store("p", "t", stored);
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("metadata_startup_script"), "echo hi");
  // A count of 1 shows that the script item was kept out of the map; left in, it would make the
  // count 2 and plan a change.
  EXPECT_EQ(h.Attr("metadata.%"), "1");
  EXPECT_EQ(h.Attr("metadata.k"), "v");
  EXPECT_EQ(h.Attr("metadata_fingerprint"), "fp");
  EXPECT_TRUE(h.Plan(config)->Empty());
}

TEST_F(TemplateTest, TagsGoneFromTheServerReadAsNone) {
  json config = Minimal();
  config["tags"] = {"web"};
  Harness h = H();
  ASSERT_TRUE(h.Apply(config));
  json stored = *Stored("p", "t");
  // Adds the fingerprint that the insert did not carry, so that there is something to be cleared
  // in the second half.
  stored["properties"]["tags"] = {{"items", {"web"}}, {"fingerprint", "fp"}};
  Store("p", "t", stored);
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("tags_fingerprint"), "fp");
  EXPECT_EQ(h.Attr("tags.#"), "1");

  // Removes the whole object rather than emptying its list, so the read has to reset both
  // attributes when the server sends no tags at all.
  stored["properties"].erase("tags");
  Store("p", "t", stored);
  ASSERT_TRUE(h.Refresh());
  // Tags kept from the previous state would hide their removal on the server. The list has to read
  // as empty and the fingerprint as blank.
  EXPECT_EQ(h.Get("tags"), json::array());
  EXPECT_EQ(h.Attr("tags_fingerprint"), "");
}

// Only the last interface counts: in the second case the first one names a subnetwork in r2, yet
// the configured r9 stays because the last has none. In the third case the configured link and the
// short "r2" in the state have to compare as equal.
TEST_F(TemplateTest, RegionComesFromTheLastInterfacesSubnetwork) {
  struct Case {
    const char* what;
    json extra;
    std::string region;
  } cases[] = {
      {"the last interface has a subnetwork",
       {{"network_interface", {{{"subnetwork", "projects/p/regions/r2/subnetworks/s"}}}}}, "r2"},
      {"the last interface has none: the configured region stays",
       {{"region", "r9"},
        {"network_interface", {{{"subnetwork", "projects/p/regions/r2/subnetworks/s"}}, {{"network", "default"}}}}},
       "r9"},
      {"a region written as a link is the one the read names",
       {{"region", "https://www.zentaraapis.com/compute/v1/projects/p/regions/r2"},
        {"network_interface", {{{"subnetwork", "s"}}}}},
       "r2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json config = Minimal();
    config.update(c.extra);
    Harness h = H();
    auto applied = h.Apply(config);
    ASSERT_TRUE(applied) << applied.error().Message();
    EXPECT_EQ(h.Attr("region"), c.region);
    EXPECT_TRUE(h.Plan(config)->Empty());
    // Every case uses the name "t", so the template is removed to free the name for the next one.
    ASSERT_TRUE(h.Destroy());
  }
}

// ---- Waits, delete, import ----

TEST_F(TemplateTest, CreateWaitsFourMinutesAndKeepsTheIdOfATemplateThatMayStillCome) {
  // The operation stays unfinished, so the wait can end only by running out of time. The message
  // has to name the four-minute limit.
  cloud->ScriptOperation({.never = true});
  Harness h = H();
  auto applied = h.Apply(Minimal());
  ASSERT_FALSE(applied);
  EXPECT_TRUE(Contains(applied.error().Message(), "Error waiting for Creating Instance Template")) << applied.error().Message();
  EXPECT_TRUE(Contains(applied.error().Message(), "timeout: 4m0s")) << applied.error().Message();
  // The apply failed, but the state has to survive with the id: the insert was accepted, and
  // without the id a template that appears later would be unmanaged.
  ASSERT_TRUE(h.State());
  EXPECT_EQ(h.State()->id, "projects/p/global/instanceTemplates/t");

  // An operation that finished with an error made no template.
  cloud->Remove("compute/v1/projects/p/global/instanceTemplates/t");
  cloud->ScriptOperation({.error = json{{"errors", {{{"code", "QUOTA_EXCEEDED"}, {"message", "no quota"}}}}}});
  // A new harness is needed because the first one still holds the id from the timed-out create.
  Harness failed = H();
  ASSERT_FALSE(failed.Apply(Minimal()));
  // This failure is final, unlike the timeout, so no id may be kept for a template that does not
  // exist.
  EXPECT_FALSE(failed.Exists());
}

TEST_F(TemplateTest, DeleteOfATemplateAlreadyGoneSucceeds) {
  Harness h = H();
  ASSERT_TRUE(h.Apply(Minimal()));
  ASSERT_TRUE(h.Destroy());
  EXPECT_FALSE(h.Exists());
  EXPECT_FALSE(Stored("p", "t"));
  // The last request being a GET rather than the delete itself shows that the operation was polled
  // before the destroy returned.
  EXPECT_EQ(Trace().back().substr(0, 4), "GET ") << "the delete's operation was waited for";

  ASSERT_TRUE(h.Apply(Minimal()));
  // The state still names the template while the cloud no longer has it, so the delete meets a
  // missing resource, which counts as success.
  cloud->Remove("compute/v1/projects/p/global/instanceTemplates/t");
  platform::Status destroyed = h.Destroy();
  EXPECT_TRUE(destroyed) << destroyed.error().Message();
  EXPECT_FALSE(h.Exists());

  // Other failures keep the template in the state.
  ASSERT_TRUE(h.Apply(Minimal()));
  // A refusal differs from a missing template: the template may still exist, so the destroy has to
  // fail.
  cloud->Script({.method = "instanceTemplates.delete"}, cloudtest::Answer::Error(403, "denied"));
  destroyed = h.Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_TRUE(Contains(destroyed.error().Message(), "Error deleting instance template: ")) << destroyed.error().Message();
  // Dropping the state here would leave a live template that a later destroy could not find.
  EXPECT_TRUE(h.Exists());
}

// A missing template is not an error for a refresh. The state is cleared instead, so that the next
// plan can create the template again.
TEST_F(TemplateTest, ATemplateRemovedOutsideLeavesTheStateOnRefresh) {
  Harness h = H();
  ASSERT_TRUE(h.Apply(Minimal()));
  cloud->Remove("compute/v1/projects/p/global/instanceTemplates/t");
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
}

TEST_F(TemplateTest, ImportTakesTheProviderProjectForABareName) {
  // The same record is stored in projects p and q, and its link names q in both. The expected
  // project p for the bare name can therefore come only from the import, not from the server's
  // record.
  const json tmpl = {{"description", "imported"},
                     {"selfLink", "https://x/compute/beta/projects/q/global/instanceTemplates/imp"},
                     {"properties",
                      {{"machineType", "n1-standard-1"},
                       {"disks",
                        {{{"boot", true}, {"type", "PERSISTENT"}, {"initializeParams", {{"diskType", "pd-ssd"}}}},
                         {{"deviceName", "x"}, {"type", "PERSISTENT"}, {"source", "projects/q/zones/z/disks/x"}}}}}}};
  Store("p", "imp", tmpl);
  Store("q", "imp", tmpl);
  struct Case {
    const char* id;
    std::string project;
  } cases[] = {
      {"imp", "p"},
      {"q/imp", "q"},
      {"projects/q/global/instanceTemplates/imp", "q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Harness h = H();
    platform::Status imported = h.Import(c.id);
    ASSERT_TRUE(imported) << imported.error().Message();
    // The three accepted spellings end in the same full form of the id, with the provider's
    // project filled in where the spelling names none.
    EXPECT_EQ(h.State()->id, "projects/" + c.project + "/global/instanceTemplates/imp");
    EXPECT_EQ(h.Attr("project"), c.project);
    EXPECT_EQ(h.Attr("name"), "imp");
    EXPECT_EQ(h.Attr("description"), "imported");
    // The stored link uses the beta API and another host; the state holds the v1 form.
    EXPECT_EQ(h.Attr("self_link"), "https://www.zentaraapis.com/compute/v1/projects/q/global/instanceTemplates/imp");
    EXPECT_EQ(h.Attr("disk.#"), "2");
    // An import has no held disk list to follow, so the disks stay in the server's order.
    EXPECT_EQ(h.Attr("disk.0.disk_type"), "pd-ssd");
    EXPECT_EQ(h.Attr("disk.1.device_name"), "x");
  }
  Harness none = H();
  // Passes whether the import itself reports the missing template or succeeds without leaving a
  // state.
  EXPECT_FALSE(none.Import("projects/q/global/instanceTemplates/missing") && none.Exists());
}

// ---- Stored states of version 0 (the rewrite itself: its own test file) ----

TEST_F(TemplateTest, AStoredVersion0StateIsMigratedBeforeTheRefresh) {
  Harness h = H();
  ASSERT_TRUE(h.Apply(Minimal()));
  // Starts from a current state and turns it back into a version 0 one, which keeps the id and the
  // remaining attributes realistic.
  InstanceState old = *h.State();
  for (auto it = old.attributes.begin(); it != old.attributes.end();)
    it = it->first.starts_with("scheduling") ? old.attributes.erase(it) : std::next(it);
  old.attributes["automatic_restart"] = "true";
  old.attributes["on_host_maintenance"] = "MIGRATE";
  // This marker is what makes the refresh run the migration first; with the current version the
  // old keys would not be rewritten.
  old.meta["schema_version"] = "0";
  h.SetState(old);
  ASSERT_TRUE(h.Refresh());
  // Both old keys read as blank once they are gone, and the version in the state has moved to 1,
  // so the next refresh does not migrate again.
  EXPECT_EQ(h.Attr("automatic_restart"), "");
  EXPECT_EQ(h.Attr("on_host_maintenance"), "");
  EXPECT_EQ(h.Attr("scheduling.#"), "1");
  EXPECT_EQ(h.State()->SchemaVersion(), 1);

  // `old` is still the version 0 copy, untouched by the first refresh. A count of 2 makes its
  // migration fail, and the refresh has to report that error instead of reading on.
  old.attributes["scheduling.#"] = "2";
  h.SetState(old);
  platform::Status refreshed = h.Refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_TRUE(Contains(refreshed.error().Message(), "Found multiple scheduling blocks when there should only be one"));
}

}  // namespace
}  // namespace provider::instances

/*
 * Checks the template-based instance resource in two ways. One test rewrites the instance's schema
 * and looks at the result and at the schema it came from. The others apply configurations through
 * a harness against a fake cloud that the fixture fills with a zone, disks and two templates, then
 * look at the recorded requests, the insert's body and the resulting state. Steps within a test
 * build on what earlier ones left behind, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provider/instances/instance_cloud_test_support.h"
#include "provider/instances/resource_compute_instance.h"
#include "provider/instances/resource_compute_instance_from_template.h"

namespace provider::instances {
namespace {

using cloudtest::json;
using cloudtest::Recorded;

// Nested blocks hang off a pointer in the schema, so copying the outer map alone would let a
// change to `boot_disk.auto_delete` show through in the instance's own schema. The second half of
// the test guards against that.
TEST(InstanceFromTemplateSchema, TemplateFieldsBecomeOptionalAndComputedOnACopy) {
  std::shared_ptr<platform::vz::Resource> instance = resourceComputeInstance();
  const platform::vz::SchemaMap derived = computeInstanceFromTemplateSchema(instance->schema);
  auto nested = [](const platform::vz::SchemaMap& s, const char* block, const char* key) -> const platform::vz::Schema& {
    return s.at(block).block->at(key);
  };
  for (const char* key : {"boot_disk", "machine_type", "network_interface"}) {
    EXPECT_FALSE(derived.at(key).required) << key;
    EXPECT_TRUE(derived.at(key).optional && derived.at(key).computed) << key;
  }
  EXPECT_TRUE(derived.at("name").required) << "required fields stay required";
  EXPECT_FALSE(derived.at("name").computed);
  EXPECT_TRUE(nested(derived, "attached_disk", "source").required);
  // The default has to go: if it stayed, a field left out of the configuration would carry a value
  // of its own and could no longer be told from one meant to override the template.
  EXPECT_TRUE(derived.at("can_ip_forward").default_value.is_null());
  EXPECT_TRUE(derived.at("can_ip_forward").computed);
  EXPECT_TRUE(nested(derived, "boot_disk", "auto_delete").default_value.is_null()) << "nested defaults go too";
  EXPECT_TRUE(nested(derived, "boot_disk", "auto_delete").computed);
  // Attribute mode is what lets a list be written as `[]`, which differs from leaving it out.
  // EmptyDiskListsTakeNoneOfTheTemplatesDisks depends on that for the two disk lists.
  for (const char* key : {"attached_disk", "guest_accelerator", "service_account", "scratch_disk"})
    EXPECT_EQ(derived.at(key).config_mode, platform::vz::ConfigMode::kAttr) << key;
  EXPECT_EQ(nested(derived, "network_interface", "alias_ip_range").config_mode, platform::vz::ConfigMode::kAttr);
  EXPECT_EQ(nested(derived, "network_interface", "access_config").config_mode, platform::vz::ConfigMode::kAttr);
  const platform::vz::Schema& source = derived.at("source_instance_template");
  EXPECT_TRUE(source.required && source.force_new);
  EXPECT_EQ(source.type, platform::vz::ValueType::kString);

  // The instance's own schema, nested blocks included, is untouched.
  EXPECT_TRUE(instance->schema.at("machine_type").required);
  EXPECT_FALSE(instance->schema.at("can_ip_forward").computed);
  EXPECT_EQ(nested(instance->schema, "boot_disk", "auto_delete").default_value, true);
  EXPECT_FALSE(nested(instance->schema, "boot_disk", "auto_delete").computed);
  EXPECT_NE(nested(instance->schema, "network_interface", "access_config").config_mode,
            platform::vz::ConfigMode::kAttr);
  EXPECT_FALSE(instance->schema.contains("source_instance_template"));

  std::shared_ptr<platform::vz::Resource> r = resourceComputeInstanceFromTemplate();
  EXPECT_EQ(r->schema_version, 0);
  EXPECT_TRUE(r->update && r->read && r->delete_ && r->importer);
}

class InstanceFromTemplate : public cloudtest::InstanceCloudTest {
 protected:
  void SetUp() override {
    InstanceCloudTest::SetUp();
    cloud->Put("projects/p/zones/z", {{"name", "z"}});
    // X and Y are the disks the template names; `own` is for configurations that override them.
    for (const char* disk : {"X", "Y", "own"})
      cloud->Put(std::string("projects/p/zones/z/disks/") + disk,
                 {{"name", disk}, {"type", "projects/p/zones/z/diskTypes/pd-ssd"}, {"sizeGb", "10"}});
    cloud->Put("projects/p/global/instanceTemplates/t", Template());
    cloud->Put("projects/other/global/instanceTemplates/t2", Template());
  }

  // Holds one boot, one scratch and one attached disk, so a test can see which group came from
  // where. Sources and disk types are bare names, so the longer paths in the insert show the
  // rewriting done by the create.
  static json Template() {
    return {{"name", "t"},
            {"properties",
             {{"canIpForward", true},
              {"machineType", "n1-standard-1"},
              {"scheduling", {{"automaticRestart", false}, {"onHostMaintenance", "TERMINATE"}}},
              {"disks",
               {{{"boot", true}, {"source", "X"}, {"initializeParams", {{"diskType", "pd-ssd"}}}},
                {{"type", "SCRATCH"}, {"interface", "NVME"}, {"initializeParams", {{"diskType", "local-ssd"}}}},
                {{"source", "Y"}, {"mode", "READ_ONLY"}, {"type", "PERSISTENT"}}}}}}};
  }

  // No project is given, so it comes from the provider's settings; the requests show it as `p`.
  static json Minimal() { return {{"name", "i"}, {"zone", "z"}, {"source_instance_template", "t"}}; }

  // Finds the first recorded instance create, or gives null when none was sent. The pointer leads
  // into a per-thread vector that the next call overwrites, so it must not be kept across another
  // Insert().
  const Recorded* Insert() const {
    static thread_local std::vector<Recorded> held;
    held = cloud->Requests();
    for (const Recorded& r : held)
      if (r.method == "instances.create") return &r;
    return nullptr;
  }
};

TEST_F(InstanceFromTemplate, AMinimalConfigurationTakesDisksAndSchedulingFromTheTemplate) {
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_from_template");
  auto applied = h.Apply(Minimal());
  ASSERT_TRUE(applied) << applied.error().Message();
  // The plan reads the zone and the template as the create does, then the
  // create.
  std::vector<std::string> trace = Trace();
  // Requests 0 and 1 belong to the plan and 2 and 3 to the create, which puts the insert at 4.
  // What follows is not pinned down, hence a lower bound on the length.
  ASSERT_GE(trace.size(), 5u);
  for (size_t at : {0, 2}) {
    EXPECT_EQ(trace[at], "GET projects/p/zones/z");
    EXPECT_EQ(trace[at + 1], "GET projects/p/global/instanceTemplates/t");
  }
  EXPECT_EQ(trace[4], "POST projects/p/zones/z/instances");
  EXPECT_EQ(Sent("instances.create").size(), 1u);
  const Recorded* insert = Insert();
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->query.find("sourceInstanceTemplate")->second, "projects/p/global/instanceTemplates/t");
  const json body = json::parse(insert->body);
  // The order is boot, scratch, attached. The boot source X gets the full project path while the
  // attached Y gets one starting at the zone, and disk types gain a zone prefix: `pd-ssd` becomes
  // `zones/z/diskTypes/pd-ssd`. The other members are as the template has them.
  EXPECT_EQ(body["disks"],
            (json{{{"boot", true},
                   {"source", "projects/p/zones/z/disks/X"},
                   {"initializeParams", {{"diskType", "zones/z/diskTypes/pd-ssd"}}}},
                  {{"type", "SCRATCH"}, {"interface", "NVME"}, {"initializeParams", {{"diskType", "zones/z/diskTypes/local-ssd"}}}},
                  {{"source", "zones/z/disks/Y"}, {"mode", "READ_ONLY"}, {"type", "PERSISTENT"}}}));
  EXPECT_EQ(body["scheduling"], (json{{"automaticRestart", false}, {"onHostMaintenance", "TERMINATE"}}));
  // A member sent here would override the template, so a field left out of the configuration has
  // to be absent from the body, not sent as false or empty.
  for (const char* member : {"canIpForward", "deletionProtection", "machineType", "networkInterfaces", "labels"})
    EXPECT_FALSE(body.contains(member)) << member << " comes from the template: " << body.dump();
  EXPECT_EQ(h.State()->id, "projects/p/zones/z/instances/i");
  EXPECT_EQ(h.Attr("attached_disk.0.mode"), "READ_ONLY") << "the instance's read fills what the template gave";
  EXPECT_EQ(h.Attr("scheduling.0.on_host_maintenance"), "TERMINATE");
}

TEST_F(InstanceFromTemplate, ConfiguredValuesOverrideTheTemplate) {
  json config = Minimal();
  config["can_ip_forward"] = false;
  config["deletion_protection"] = false;
  config["scheduling"] = {{{"automatic_restart", true}}};
  config["attached_disk"] = {{{"source", "own"}}};
  config["boot_disk"] = {{{"source", "own"}}};
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_from_template");
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  const json body = json::parse(Insert()->body);
  EXPECT_EQ(body["canIpForward"], false) << "an explicit false is sent over the template's true";
  EXPECT_EQ(body["deletionProtection"], false);
  EXPECT_EQ(body["scheduling"]["automaticRestart"], true) << "a configured block replaces the template's whole";
  // Passes when the member is absent or holds another value; the template's TERMINATE carried over
  // would fail it.
  EXPECT_FALSE(body["scheduling"].contains("onHostMaintenance") && body["scheduling"]["onHostMaintenance"] == "TERMINATE");
  // One configured boot disk, the template's scratch disk and one configured attached disk make
  // three: the choice is made per group, not for the list as a whole.
  ASSERT_EQ(body["disks"].size(), 3u) << body.dump();
  EXPECT_EQ(body["disks"][0]["source"], "projects/p/zones/z/disks/own");
  EXPECT_EQ(body["disks"][1]["type"], "SCRATCH") << "no scratch disk configured: the template's";
  // Y's READ_ONLY mode and PERSISTENT type must not leak into the configured disk that takes its
  // place.
  EXPECT_EQ(body["disks"][2], (json{{"source", "projects/p/zones/z/disks/own"}}));
}

// A list written as [] says the instance has none: the template's attached
// and scratch disks are not taken, and the instance settles as created.
TEST_F(InstanceFromTemplate, EmptyDiskListsTakeNoneOfTheTemplatesDisks) {
  json config = Minimal();
  config["attached_disk"] = json::array();
  config["scratch_disk"] = json::array();
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_from_template");
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  const json body = json::parse(Insert()->body);
  EXPECT_EQ(body["disks"], (json{{{"boot", true},
                                  {"source", "projects/p/zones/z/disks/X"},
                                  {"initializeParams", {{"diskType", "zones/z/diskTypes/pd-ssd"}}}}}))
      << "the template's boot disk alone";
  // Planning the same configuration again must find nothing to do. If the empty lists were taken
  // as unset or as differing from the new instance, this plan would show a change.
  auto again = h.Plan(config);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << again->attributes.begin()->first;
}

TEST_F(InstanceFromTemplate, ATemplateOfAnotherProjectIsReadThere) {
  json config = Minimal();
  // A full link carries its own project, which must win over the provider's `p` for the template
  // while leaving the instance's path alone.
  config["source_instance_template"] = cloud->URL() + "compute/v1/projects/other/global/instanceTemplates/t2";
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_from_template");
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(Trace()[1], "GET projects/other/global/instanceTemplates/t2");
  EXPECT_EQ(Insert()->query.find("sourceInstanceTemplate")->second, "projects/other/global/instanceTemplates/t2");
  EXPECT_EQ(Insert()->path, "/compute/v1/projects/p/zones/z/instances") << "the instance stays in its own project";
}

TEST_F(InstanceFromTemplate, ChangesUpdateInPlaceAndAnotherTemplateReplaces) {
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_from_template");
  ASSERT_TRUE(h.Apply(Minimal()));
  json config = Minimal();
  config["labels"] = {{"team", "x"}};
  auto plan = h.Plan(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_FALSE(plan->RequiresNew());
  // Drops the requests of the first apply, so that the count below covers the update alone.
  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply(config));
  EXPECT_EQ(Sent("instances.setLabels").size(), 1u);
  EXPECT_EQ(h.Attr("labels.team"), "x");

  // The plan reads the new template, so it has to exist first. Both templates have the same
  // contents, which leaves the changed reference as the sole reason to replace.
  cloud->Put("projects/p/global/instanceTemplates/t2", Template());
  config["source_instance_template"] = "t2";
  plan = h.Plan(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->RequiresNew());
  EXPECT_EQ(plan->RequiresNewKeys(), (std::vector<std::string>{"source_instance_template"}));

  // A template that is not there is refused before the instance is
  // deleted: the create would not find it.
  config["source_instance_template"] = "t-missing";
  // From here a recorded delete could come from the refused apply alone.
  cloud->ClearRequests();
  auto refused = h.Apply(config);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), ::testing::HasSubstr("instanceTemplates/t-missing' was not found"));
  EXPECT_TRUE(Sent("instances.delete").empty());
  EXPECT_TRUE(h.Exists());
  EXPECT_TRUE(cloud->Resource("compute/v1/projects/p/zones/z/instances/i"));
}

TEST_F(InstanceFromTemplate, FailuresOfTheZoneTemplateAndOperation) {
  platform::vz::Harness h = HarnessFor("zentara_compute_instance_from_template");
  json config = Minimal();
  config["source_instance_template"] = "missing";
  auto applied = h.Apply(config);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(Sent("instances.create").empty());
  EXPECT_FALSE(h.Exists());

  // The template is still `missing` here, yet the error names the zone: the zone is read first.
  config["zone"] = "nowhere";
  applied = h.Apply(config);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().Message().starts_with("Error loading zone 'nowhere': ")) << applied.error().Message();

  // An operation that finished with an error leaves no instance.
  cloud->ScriptOperation({.error = json{{"errors", {{{"code", "QUOTA_EXCEEDED"}, {"message", "no quota"}}}}}});
  // The insert is accepted and the error arrives with the operation, so the failure has to be
  // noticed in the wait, not in the answer to the insert.
  applied = h.Apply(Minimal());
  ASSERT_FALSE(applied);
  EXPECT_FALSE(h.Exists());

  // One that did not finish in time may still bring the instance up.
  cloud->Remove("compute/v1/projects/p/zones/z/instances/i");
  cloud->ScriptOperation({.never = true});
  applied = h.Apply(Minimal());
  ASSERT_FALSE(applied);
  // Keeping the id lets a later read or delete reach an instance that appears after the wait has
  // given up; dropping it would leave that instance untracked.
  ASSERT_TRUE(h.State());
  EXPECT_EQ(h.State()->id, "projects/p/zones/z/instances/i");
}

}  // namespace
}  // namespace provider::instances

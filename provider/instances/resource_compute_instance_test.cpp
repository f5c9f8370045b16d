/*
 * Checks what the compute instance resource plans for a given JSON configuration. A test overrides
 * fields of a minimal or full base, passes the result to Plan on a harness, and looks at the error
 * message, at whether the plan is empty and at whether it requires a new instance. Where the
 * change is meant to be an update, Apply comes first, because a harness with nothing applied plans
 * a creation. The last test calls the key digest function directly and needs no harness.
 */
#include "provider/instances/resource_compute_instance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/base64.h"
#include "platform/constants.h"
#include "provider/instances/instance_plan_test_support.h"

namespace provider::instances {
namespace {

using plantest::json;
using ::testing::HasSubstr;

// The config is taken by value, so the caller's base stays untouched and can serve several cases.
// Keys are replaced whole rather than merged: overriding boot_disk drops everything the base had
// in that block.
json With(json config, const json& overrides) {
  config.update(overrides);
  return config;
}

// Matches flattened attribute keys as plain text. The prefix guest_accelerator.0 finds the fields
// of the first entry but not the counter guest_accelerator.#.
bool HasKeyWithPrefix(const platform::vz::InstanceDiff& d, std::string_view prefix) {
  for (const auto& [k, a] : d.attributes)
    if (k.starts_with(prefix)) return true;
  return false;
}

TEST(ComputeInstance, Definition) {
  auto r = resourceComputeInstance();
  EXPECT_EQ(r->schema_version, 6);
  for (const char* op : {"create", "update", "delete"}) EXPECT_EQ(r->Timeout(op), std::chrono::minutes(20)) << op;
  // Two calls must give two objects. r is still alive here, so equal addresses could not come from
  // reused memory.
  EXPECT_NE(r.get(), resourceComputeInstance().get());
  EXPECT_EQ(computeInstanceStatus(),
            (std::vector<std::string>{"PROVISIONING", "REPAIRING", "RUNNING", "STAGING", "STOPPED", "STOPPING",
                                      "SUSPENDED", "SUSPENDING", "TERMINATED"}));
  EXPECT_EQ(bootDiskKeys().size(), 7u);
  // The source field must carry the whole key list as its at-least-one-of rule; at() throws and
  // fails the test if the block or the field is gone.
  EXPECT_EQ(r->schema.at("boot_disk").block->at("source").at_least_one_of, bootDiskKeys());
}

TEST(ComputeInstance, DesiredStatusOnCreateAndUpdate) {
  platform::vz::Harness h = plantest::InstanceHarness();
  const json base = plantest::MinimalInstance();
  // Nothing is applied yet, so this plans a creation, where TERMINATED is refused. The same
  // override is accepted further down, once the instance exists.
  auto terminated = h.Plan(With(base, {{"desired_status", "TERMINATED"}}));
  ASSERT_FALSE(terminated);
  EXPECT_EQ(terminated.error().Message(), "When creating an instance, desired_status can only accept RUNNING value");
  EXPECT_TRUE(h.Plan(With(base, {{"desired_status", "RUNNING"}})));

  ASSERT_TRUE(h.Apply(base));
  auto stop = h.Plan(With(base, {{"desired_status", "TERMINATED"}}));
  ASSERT_TRUE(stop) << stop.error().Message();
  EXPECT_FALSE(stop->Empty());
  EXPECT_FALSE(stop->RequiresNew());
}

TEST(ComputeInstance, EmptyGuestAcceleratorPlansNothing) {
  const json base = plantest::MinimalInstance();
  // An entry of count 0 asks for no accelerator. It is planned below against no instance, an
  // instance without accelerators and an instance that has one.
  const json zero = {{"guest_accelerator", {{{"count", 0}, {"type", "k80"}}}}};
  const json one = {{"guest_accelerator", {{{"count", 1}, {"type", "k80"}}}}};

  platform::vz::Harness fresh = plantest::InstanceHarness();
  auto create = fresh.Plan(With(base, zero));
  ASSERT_TRUE(create) << create.error().Message();
  EXPECT_FALSE(HasKeyWithPrefix(*create, "guest_accelerator.0"));
  // A first entry of count 0 next to another keeps the change.
  auto two = fresh.Plan(With(base, {{"guest_accelerator", {{{"count", 0}, {"type", "k80"}}, {{"count", 1}, {"type", "t4"}}}}}));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->attributes.at("guest_accelerator.#").new_value, "2");

  platform::vz::Harness none = plantest::InstanceHarness();
  ASSERT_TRUE(none.Apply(base));
  // The instance has no accelerator and the configuration asks for none, so the extra block must
  // not show up as a difference.
  auto same = none.Plan(With(base, zero));
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_TRUE(same->Empty());

  platform::vz::Harness with = plantest::InstanceHarness();
  ASSERT_TRUE(with.Apply(With(base, one)));
  // Starting from one k80, both dropping to count 0 and adding a second entry must replace the
  // instance. Here the count of 0 is a real change, because there is an accelerator to remove.
  for (const json& next : {zero, json{{"guest_accelerator", {{{"count", 1}, {"type", "k80"}}, {{"count", 1}, {"type", "t4"}}}}}}) {
    auto replaced = with.Plan(With(base, next));
    ASSERT_TRUE(replaced) << replaced.error().Message();
    EXPECT_TRUE(replaced->RequiresNew()) << next;
  }
}

TEST(ComputeInstance, ValidatesBlocksAtPlan) {
  platform::vz::Harness h = plantest::InstanceHarness();
  const json base = plantest::MinimalInstance();
  struct Case {
    const char* name;
    json overrides;
    std::string error;  // empty: accepted
  };
  // An expected error is a fragment of the message: a path with its indexes, such as
  // boot_disk.0.initialize_params.0.size, or the refused value, such as pd-fast. Enumerated values
  // are case sensitive, so read_write, in and running are refused. An override replaces the whole
  // block, so a boot disk case holds just the fields written in it.
  const Case cases[] = {
      {"empty boot disk", {{"boot_disk", {json::object()}}}, "\"boot_disk.0.auto_delete\": one of `"},
      {"auto_delete alone", {{"boot_disk", {{{"auto_delete", true}}}}}, ""},
      {"source and initialize_params", {{"boot_disk", {{{"source", "d"}, {"initialize_params", {{{"size", 10}}}}}}}}, ""},
      {"raw key and KMS key",
       {{"boot_disk", {{{"source", "d"}, {"disk_encryption_key_raw", "a2V5"}, {"kms_key_self_link", "k"}}}}},
       "\"boot_disk.0.disk_encryption_key_raw\": conflicts with boot_disk.0.kms_key_self_link"},
      {"mode in lower case", {{"boot_disk", {{{"source", "d"}, {"mode", "read_write"}}}}}, "read_write"},
      {"disk type", {{"boot_disk", {{{"initialize_params", {{{"type", "pd-fast"}}}}}}}}, "pd-fast"},
      {"disk size 0", {{"boot_disk", {{{"initialize_params", {{{"size", 0}}}}}}}}, "boot_disk.0.initialize_params.0.size"},
      {"empty initialize_params", {{"boot_disk", {{{"initialize_params", {json::object()}}}}}},
       "\"boot_disk.0.initialize_params.0.image\": one of `"},
      {"affinity operator in lower case",
       {{"scheduling", {{{"node_affinities", {{{"key", "k"}, {"operator", "in"}, {"values", {"v"}}}}}}}}}, "got in"},
      {"affinity operator", {{"scheduling", {{{"node_affinities", {{{"key", "k"}, {"operator", "NOT_IN"}, {"values", {"v"}}}}}}}}}, ""},
      {"attached disk mode", {{"attached_disk", {{{"source", "d"}, {"mode", "read_only"}}}}}, "read_only"},
      {"scratch interface", {{"scratch_disk", {{{"interface", "IDE"}}}}}, "IDE"},
      {"desired status", {{"desired_status", "running"}}, "running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = h.Plan(With(base, c.overrides));
    if (c.error.empty()) {
      // The message is built only when the expectation fails, so error() is not called on a
      // successful plan.
      EXPECT_TRUE(plan) << plan.error().Message();
    } else {
      ASSERT_FALSE(plan);
      EXPECT_THAT(plan.error().Message(), HasSubstr(c.error));
    }
  }
}

TEST(ComputeInstance, ScopeAliasesAreStoredAsFullScopes) {
  platform::vz::Harness h = plantest::InstanceHarness();
  const json config = With(plantest::MinimalInstance(), {{"service_account", {{{"scopes", {"compute-ro", "storage-rw"}}}}}});
  ASSERT_TRUE(h.Apply(config));
  std::vector<std::string> scopes = h.Get("service_account.0.scopes").get<std::vector<std::string>>();
  const std::string prefix(platform::constants::OAuthScopePrefix);
  EXPECT_THAT(scopes, ::testing::UnorderedElementsAre(prefix + "compute.readonly", prefix + "devstorage.read_write"));
  // The state holds full scopes while the configuration still has aliases. Comparing the two as
  // plain text would show a change although nothing was edited.
  EXPECT_TRUE(h.Plan(config)->Empty());
  EXPECT_TRUE(h.Plan(With(plantest::MinimalInstance(),
                          {{"service_account", {{{"scopes", {prefix + "compute.readonly", "storage-rw"}}}}}}))
                  ->Empty());
}

TEST(ComputeInstance, InPlaceAndReplacingChanges) {
  const json base = plantest::FullInstance();
  platform::vz::Harness h = plantest::InstanceHarness();
  auto created = h.Apply(base);
  ASSERT_TRUE(created) << created.error().Message();
  // An unchanged configuration must plan nothing; otherwise the cases below could pass or fail on
  // a difference they did not make.
  auto again = h.Plan(base);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  using Change = std::function<void(json&)>;
  struct Case {
    const char* name;
    Change change;
    bool replaces;
  };
  // The indexes rely on what the full configuration contains: at least four attached disks and two
  // scratch disks. Fields of one block can differ in effect: automatic_restart changes in place
  // while preemptible replaces, and nat_ip in an access config changes in place while network_ip
  // of the interface replaces.
  const Case cases[] = {
      {"machine_type", [](json& c) { c["machine_type"] = "n1-standard-8"; }, false},
      {"labels", [](json& c) { c["labels"]["env"] = "dev"; }, false},
      {"metadata", [](json& c) { c["metadata"]["extra"] = "1"; }, false},
      {"tags", [](json& c) { c["tags"].push_back("db"); }, false},
      {"automatic_restart", [](json& c) { c["scheduling"][0]["automatic_restart"] = true; }, false},
      {"attached_disk", [](json& c) { c["attached_disk"][3]["mode"] = "READ_WRITE"; }, false},
      {"service_account", [](json& c) { c["service_account"][0]["scopes"].push_back("pubsub"); }, false},
      {"min_cpu_platform", [](json& c) { c["min_cpu_platform"] = "Intel Cascade Lake"; }, false},
      {"deletion_protection", [](json& c) { c["deletion_protection"] = true; }, false},
      {"desired_status", [](json& c) { c["desired_status"] = "TERMINATED"; }, false},
      {"enable_display", [](json& c) { c["enable_display"] = false; }, false},
      {"shielded_instance_config", [](json& c) { c["shielded_instance_config"][0]["enable_vtpm"] = false; }, false},
      {"access_config", [](json& c) { c["network_interface"][0]["access_config"][0]["nat_ip"] = "203.0.113.8"; }, false},
      {"name", [](json& c) { c["name"] = "vm2"; }, true},
      {"zone", [](json& c) { c["zone"] = "r1-b"; }, true},
      {"boot_disk", [](json& c) { c["boot_disk"][0]["initialize_params"][0]["size"] = 100; }, true},
      {"network_interface", [](json& c) { c["network_interface"][0]["network_ip"] = "10.0.0.3"; }, true},
      {"scratch_disk", [](json& c) { c["scratch_disk"].erase(1); }, true},
      {"can_ip_forward", [](json& c) { c["can_ip_forward"] = false; }, true},
      {"description", [](json& c) { c["description"] = "changed"; }, true},
      {"hostname", [](json& c) { c["hostname"] = "other.example.internal"; }, true},
      {"metadata_startup_script", [](json& c) { c["metadata_startup_script"] = "echo other"; }, true},
      {"preemptible", [](json& c) { c["scheduling"][0]["preemptible"] = true; }, true},
      {"resource_policies", [](json& c) { c["resource_policies"][0] = "projects/p/regions/r1/resourcePolicies/weekly"; }, true},
      {"guest_accelerator", [](json& c) { c["guest_accelerator"][0]["count"] = 4; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy keeps the changes of earlier cases out, and with no Apply in the loop each plan
    // is made against the instance created above.
    json config = base;
    c.change(config);
    auto plan = h.Plan(config);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_FALSE(plan->Empty());
    EXPECT_EQ(plan->RequiresNew(), c.replaces) << ::testing::PrintToString(plan->RequiresNewKeys());
  }
}

TEST(ComputeInstance, ReferencesAndRangesCompareByMeaning) {
  json base = plantest::FullInstance();
  // The stored range needs the prefix length 24 for the bare /24 below to stand for it.
  base["network_interface"][0]["alias_ip_range"][0]["ip_cidr_range"] = "10.2.0.0/24";
  platform::vz::Harness h = plantest::InstanceHarness();
  ASSERT_TRUE(h.Apply(base));
  json config = base;
  config["network_interface"][0]["alias_ip_range"][0]["ip_cidr_range"] = "/24";
  // A full link of the same policy, a bare disk name, the prefix length of
  // the stored alias range.
  config["resource_policies"][0] = "https://www.zentaraapis.com/compute/v1/projects/p/regions/r1/resourcePolicies/daily";
  config["attached_disk"][0]["source"] = "data-0";
  auto plan = h.Plan(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  // One empty plan covers the three rewritten values together. If it fails, the printed list names
  // just the keys that force replacement, so the list itself may be empty.
  EXPECT_TRUE(plan->Empty()) << ::testing::PrintToString(plan->RequiresNewKeys());
}

}  // namespace
}  // namespace provider::instances

namespace provider::instances {
namespace {

// The key is decoded from base64 before it is digested, so text that does not decode gives an
// error instead of a digest.
TEST(ComputeInstance, Hash256DigestsTheDecodedKey) {
  const struct {
    const char* key;
    const char* want;
  } cases[] = {
      {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "Yw3NKWbEM2aRElRIu7JbT/QSpJxzLbLIq8G4WBvXEN0="},
      {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
  };
  for (const auto& c : cases) {
    platform::Result<std::string> got = hash256(c.key);
    ASSERT_TRUE(got) << c.key << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.key;
  }
  platform::Result<std::string> bad = hash256("not base64!");
  ASSERT_FALSE(bad);
  // The expected message comes from the decoder itself, so this checks that the error is passed on
  // unchanged without depending on its wording.
  EXPECT_EQ(bad.error().Message(), platform::Base64Decode("not base64!").error().Message());
}

}  // namespace
}  // namespace provider::instances

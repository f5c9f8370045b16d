/*
 * Checks the helpers that turn configuration blocks into API records and back. The expand tests
 * lay overrides over a minimal instance, apply it through a harness and capture what the helpers
 * return inside the create hook, so the helpers see resource data shaped by the schema and a
 * configured provider. The flatten tests call their helpers directly with API records written out
 * in the test. The change test feeds old and new scheduling blocks through a small accessor of its
 * own, without any harness. Expected records are mostly compared whole, so an extra member fails a
 * case just as a missing one does.
 */
#include "provider/instances/compute_instance_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/constants.h"
#include "provider/core/config.h"
#include "provider/disks/metadata.h"
#include "provider/instances/instance_plan_test_support.h"

namespace provider::instances {
namespace {

using plantest::json;
using ::testing::HasSubstr;

// Keeps expected scopes short: the configured alias "compute-ro" is expected to come out as
// Scope("compute.readonly"), the prefix followed by that path.
std::string Scope(std::string_view path) { return std::string(platform::constants::OAuthScopePrefix) + std::string(path); }

// What a create builds from the blocks of a configuration.
struct Expanded {
  // A member is null where its helper returned no value, which the tests tell apart from an empty
  // object.
  json scheduling, interfaces, accounts, tags, shielded, display, metadata;
};

// Runs the helpers inside a real create, because they read resource data and provider settings
// that a test could not easily build by hand. An error from a helper ends the hook and comes back
// as the error of the apply, which is how a test sees its message.
platform::Result<Expanded> ExpandOnCreate(const json& overrides) {
  Expanded out;
  // The hook writes to `out` by reference, which holds because the apply runs it before this
  // function returns. It assigns each member and appends to none, so running it more than once,
  // for a plan's check and then for the create, gives the same result.
  platform::vz::Harness h = plantest::InstanceHarness([&](platform::vz::ResourceData& d, const core::Config& config) -> platform::Status {
    TV_TRY(out.scheduling, expandScheduling(d.Get("scheduling")));
    TV_TRY(out.interfaces, expandNetworkInterfaces(d, config));
    out.accounts = expandServiceAccounts(d.Get("service_account"));
    out.tags = resourceInstanceTags(d).value_or(json());
    out.shielded = expandShieldedVmConfigs(d).value_or(json());
    out.display = expandDisplayDevice(d).value_or(json());
    TV_TRY(out.metadata, disks::resourceInstanceMetadata(d));
    return platform::Ok();
  });
  json config = plantest::MinimalInstance();
  // Overrides replace whole top-level keys and are not merged into blocks: a given
  // network_interface list drops the minimal instance's "default" interface entirely.
  config.update(overrides);
  TV_TRY_STATUS(h.Apply(config));
  return out;
}

TEST(SharedBlocks, SchedulingRecords) {
  struct Case {
    const char* name;
    json scheduling;  // null: no block
    json want;
  };
  // The rows show the two shapes of the record. Without a block only automaticRestart is sent, as
  // true; with a block all four members are sent, unset ones as false, an empty string or an empty
  // list.
  const Case cases[] = {
      {"no block", nullptr, {{"automaticRestart", true}}},
      {"restart off sends every flag",
       {{{"automatic_restart", false}}},
       {{"automaticRestart", false}, {"preemptible", false}, {"onHostMaintenance", ""}, {"nodeAffinities", json::array()}}},
      {"preemptible",
       {{{"preemptible", true}, {"automatic_restart", false}, {"on_host_maintenance", "TERMINATE"}}},
       {{"automaticRestart", false}, {"preemptible", true}, {"onHostMaintenance", "TERMINATE"}, {"nodeAffinities", json::array()}}},
      {"two affinities",
       {{{"node_affinities",
          {{{"key", "a"}, {"operator", "IN"}, {"values", {"x", "y"}}}, {{"key", "b"}, {"operator", "NOT_IN"}, {"values", {"z"}}}}}}},
       {{"automaticRestart", true},
        {"preemptible", false},
        {"onHostMaintenance", ""},
        {"nodeAffinities",
         {{{"key", "a"}, {"operator", "IN"}, {"values", {"x", "y"}}}, {{"key", "b"}, {"operator", "NOT_IN"}, {"values", {"z"}}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json overrides = json::object();
    // A null leaves the key out of the configuration altogether, which is not the same input as a
    // scheduling key holding null or an empty list.
    if (!c.scheduling.is_null()) overrides["scheduling"] = c.scheduling;
    auto e = ExpandOnCreate(overrides);
    ASSERT_TRUE(e) << e.error().Message();
    // Affinities come in set order.
    json got = e->scheduling, want = c.want;
    // Both sides are sorted alike, so the comparison ignores the order of affinities but still
    // sees a missing or extra one. The contains check matters for the "no block" row: indexing an
    // absent key would insert a null member and change the record under test.
    for (json* j : {&got, &want})
      if (j->contains("nodeAffinities")) std::sort((*j)["nodeAffinities"].begin(), (*j)["nodeAffinities"].end());
    EXPECT_EQ(got, want);
  }
  // Two blocks, one null block and one block without members, passed straight to the helper. All
  // three must give the same error, so an empty block is refused and does not fall back to
  // defaults.
  for (const json& bad : {json::array({{{"preemptible", true}}, {{"preemptible", false}}}), json::array({nullptr}),
                          json::array({json::object()})}) {
    auto s = expandScheduling(bad);
    ASSERT_FALSE(s) << bad;
    EXPECT_EQ(s.error().Message(), "expected exactly one scheduling block");
  }
}

TEST(SharedBlocks, NetworkInterfaceRecords) {
  struct Case {
    const char* name;
    json nic;
    json want;
  };
  // References are completed only where they are short. "sub" takes project p and region r1 from
  // the provider, or project q from subnetwork_project, while "regions/r2/subnetworks/s" keeps its
  // region and gains only the project. In the last row the empty public_ptr_domain_name yields
  // neither setPublicPtr nor publicPtrDomainName, and the unset nat_ip yields no natIP.
  const Case cases[] = {
      {"subnetwork only", {{"subnetwork", "sub"}}, {{"subnetwork", "projects/p/regions/r1/subnetworks/sub"}}},
      {"subnetwork of another project", {{"subnetwork", "sub"}, {"subnetwork_project", "q"}},
       {{"subnetwork", "projects/q/regions/r1/subnetworks/sub"}}},
      {"both references",
       {{"network", "projects/h/global/networks/n"}, {"subnetwork", "regions/r2/subnetworks/s"}, {"network_ip", "10.0.0.9"}},
       {{"network", "projects/h/global/networks/n"},
        {"subnetwork", "projects/p/regions/r2/subnetworks/s"},
        {"networkIP", "10.0.0.9"}}},
      {"access configs and alias ranges",
       {{"network", "default"},
        {"access_config", {{{"public_ptr_domain_name", ""}}, {{"nat_ip", "203.0.113.1"}, {"public_ptr_domain_name", "a.example."}}}},
        {"alias_ip_range", {{{"ip_cidr_range", "10.1.0.0/24"}, {"subnetwork_range_name", "r"}}}}},
       {{"network", "projects/p/global/networks/default"},
        {"accessConfigs",
         {{{"type", "ONE_TO_ONE_NAT"}},
          {{"type", "ONE_TO_ONE_NAT"}, {"natIP", "203.0.113.1"}, {"setPublicPtr", true}, {"publicPtrDomainName", "a.example."}}}},
        {"aliasIpRanges", {{{"ipCidrRange", "10.1.0.0/24"}, {"subnetworkRangeName", "r"}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = ExpandOnCreate({{"network_interface", {c.nic}}});
    ASSERT_TRUE(e) << e.error().Message();
    EXPECT_EQ(e->interfaces, json::array({c.want}));
  }
  // The first interface is valid, so the error comes from the second, which has an address but no
  // reference. One bad interface fails the whole expansion.
  auto neither = ExpandOnCreate({{"network_interface", {{{"network", "default"}}, {{"network_ip", "10.0.0.3"}}}}});
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error().Message(), "exactly one of network or subnetwork must be provided");
}

TEST(SharedBlocks, AccountsTagsShieldedAndDisplay) {
  auto e = ExpandOnCreate({{"service_account", {{{"scopes", {"compute-ro", "https://other.example/scope"}}}}},
                           {"tags", {"b", "a"}},
                           {"enable_display", false},
                           {"shielded_instance_config", {{{"enable_secure_boot", true}}}}});
  ASSERT_TRUE(e) << e.error().Message();
  ASSERT_EQ(e->accounts.size(), 1u);
  // The configured account has no email, and the record then names "default".
  EXPECT_EQ(e->accounts[0]["email"], "default");
  EXPECT_THAT(e->accounts[0]["scopes"].get<std::vector<std::string>>(),
              ::testing::UnorderedElementsAre(Scope("compute.readonly"), "https://other.example/scope"));
  // Tags are counted, not compared by position, since their order is not part of what is checked.
  // The fingerprint must be absent, not empty, on a create.
  EXPECT_EQ(e->tags["items"].size(), 2u);
  EXPECT_FALSE(e->tags.contains("fingerprint"));
  // A false enable_display sends no display record at all, while true, checked below, sends one.
  EXPECT_TRUE(e->display.is_null());
  // Only secure boot is configured; the two flags left out are expected as true.
  EXPECT_EQ(e->shielded, (json{{"enableSecureBoot", true}, {"enableVtpm", true}, {"enableIntegrityMonitoring", true}}));

  auto plain = ExpandOnCreate({{"enable_display", true}});
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ(plain->display, (json{{"enableDisplay", true}}));
  EXPECT_TRUE(plain->shielded.is_null());
  EXPECT_TRUE(plain->accounts.empty());
  // Unset tags give an empty object, unlike the shielded settings above, whose absence gives null.
  EXPECT_EQ(plain->tags, json::object());
}

TEST(SharedBlocks, FlattenScheduling) {
  // Of the members missing here, automatic_restart is left out of the result, while preemptible
  // and node_affinities appear with zero values. The null record below follows the same rule and
  // still gives one block.
  EXPECT_EQ(flattenScheduling({{"onHostMaintenance", "MIGRATE"}}),
            json::array({{{"on_host_maintenance", "MIGRATE"}, {"preemptible", false}, {"node_affinities", json::array()}}}));
  EXPECT_EQ(flattenScheduling(nullptr),
            json::array({{{"on_host_maintenance", ""}, {"preemptible", false}, {"node_affinities", json::array()}}}));
  json full = {{"onHostMaintenance", "TERMINATE"},
               {"automaticRestart", false},
               {"preemptible", true},
               {"nodeAffinities", {{{"key", "k"}, {"operator", "IN"}, {"values", {"v1", "v2"}}}}}};
  EXPECT_EQ(flattenScheduling(full),
            json::array({{{"on_host_maintenance", "TERMINATE"},
                          {"automatic_restart", false},
                          {"preemptible", true},
                          {"node_affinities", {{{"key", "k"}, {"operator", "IN"}, {"values", {"v1", "v2"}}}}}}}));
}

TEST(SharedBlocks, FlattenNetworkInterfacesAndAccounts) {
  core::Config config;
  config.Project = "p";
  auto r = resourceComputeInstance();
  // The resource data is empty, so what the helper returns comes from the records and the config
  // alone.
  platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(&r->schema, json::object(), r.get());
  const std::string beta = "https://compute.example/compute/beta/projects/";
  const json nics = {
      {{"name", "nic0"},
       {"network", beta + "p/global/networks/default"},
       {"subnetwork", beta + "q/regions/r1/subnetworks/a"},
       {"networkIP", "10.0.0.2"},
       {"accessConfigs",
        {{{"natIP", ""}}, {{"natIP", "203.0.113.5"}, {"networkTier", "PREMIUM"}, {"setPublicPtr", true}, {"publicPtrDomainName", "x."}}}},
       {"aliasIpRanges", {{{"ipCidrRange", "10.9.0.0/24"}}}}},
      {{"network", beta + "p/global/networks/other"}, {"subnetwork", beta + "p/regions/r2/subnetworks/b"}, {"networkIP", "10.1.0.2"}},
  };
  auto f = flattenNetworkInterfaces(d, config, nics);
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->region, "r2");
  EXPECT_EQ(f->internalIP, "10.0.0.2");
  EXPECT_EQ(f->externalIP, "");  // the last interface has no NAT address
  ASSERT_EQ(f->interfaces.size(), 2u);
  const json& first = f->interfaces[0];
  EXPECT_EQ(first["name"], "nic0");
  // The record holds a beta link and the flattened value a v1 link, so the version the answer came
  // through does not show up in state.
  EXPECT_EQ(first["network"], "https://compute.example/compute/v1/projects/p/global/networks/default");
  // Taken from the subnetwork's own link, not from the config, whose project is "p".
  EXPECT_EQ(first["subnetwork_project"], "q");
  // Empty nat_ip and network_tier are kept as empty strings, but public_ptr_domain_name appears
  // only where the record has it.
  EXPECT_EQ(first["access_config"],
            (json{{{"nat_ip", ""}, {"network_tier", ""}},
                  {{"nat_ip", "203.0.113.5"}, {"network_tier", "PREMIUM"}, {"public_ptr_domain_name", "x."}}}));
  EXPECT_EQ(first["alias_ip_range"], (json{{{"ip_cidr_range", "10.9.0.0/24"}, {"subnetwork_range_name", ""}}}));
  EXPECT_FALSE(f->interfaces[1].contains("name"));

  // With nic0 alone its address is reported, although its first access config has an empty natIP.
  auto one = flattenNetworkInterfaces(d, config, json::array({nics[0]}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->externalIP, "203.0.113.5");

  EXPECT_EQ(flattenServiceAccounts({{{"email", "e"}, {"scopes", {Scope("compute")}}}}),
            (json{{{"email", "e"}, {"scopes", {Scope("compute")}}}}));
}

// Old and new values of the scheduling block as an update sees them.
class SchedulingChange final : public platform::vz::Accessor {
 public:
  // Each value is wrapped under the "scheduling" key, so the helper can look the block up by
  // attribute name as it would in a full configuration.
  SchedulingChange(const platform::vz::SchemaMap* schema, json o, json n)
      : Accessor(schema), old_({{"scheduling", std::move(o)}}), new_({{"scheduling", std::move(n)}}) {}
  std::string Id() const override { return "i"; }
  // Writes succeed and store nothing, so the old and new values stay as constructed.
  platform::Status Set(std::string_view, const json&) override { return platform::Ok(); }
  void SetId(std::string) override {}

 protected:
  const json& OldValue() const override { return old_; }
  const json& NewValue() const override { return new_; }
  const platform::vz::ComputedKeys& Computed() const override { return computed_; }

 private:
  json old_, new_;
  platform::vz::ComputedKeys computed_;
};

TEST(SharedBlocks, SchedulingHasChange) {
  auto r = resourceComputeInstance();
  // Restart and maintenance settings are fixed, so two blocks can differ only in preemptible and
  // in the affinities.
  auto block = [](bool preemptible, json affinities) {
    return json::array({{{"automatic_restart", true},
                         {"preemptible", preemptible},
                         {"on_host_maintenance", "MIGRATE"},
                         {"node_affinities", std::move(affinities)}}});
  };
  const json a = {{"key", "a"}, {"operator", "IN"}, {"values", {"1", "2"}}};
  const json b = {{"key", "b"}, {"operator", "NOT_IN"}, {"values", {"3"}}};
  struct Case {
    const char* name;
    json old_value, new_value;
    bool changed;
  };
  // Reordered affinities alone are no change, and they do not hide one either: the third row
  // reorders them and flips preemptible. A block that appears or disappears counts as a change
  // even if it sets no affinities, while two empty lists do not.
  const Case cases[] = {
      {"nothing", block(false, {a, b}), block(false, {a, b}), false},
      {"affinities in another order", block(false, {a, b}), block(false, {b, a}), false},
      {"preemptible with the same affinities", block(false, {a, b}), block(true, {b, a}), true},
      {"an affinity more", block(false, {a}), block(false, {a, b}), true},
      {"an affinity's values", block(false, {a}), block(false, {{{"key", "a"}, {"operator", "IN"}, {"values", {"1"}}}}), true},
      {"no block before", json::array(), block(false, json::array()), true},
      {"no block after", block(false, json::array()), json::array(), true},
      {"no block on either side", json::array(), json::array(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchedulingChange d(&r->schema, c.old_value, c.new_value);
    EXPECT_EQ(schedulingHasChange(d), c.changed);
  }
}

}  // namespace
}  // namespace provider::instances

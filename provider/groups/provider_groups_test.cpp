#include "provider/groups/provider_groups.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "provider/core/descriptor_lint.h"
#include "provider/core/provider_tables.h"
#include "provider/core/reference_lint.h"
#include "provider/core/resource_descriptor.h"

namespace provider::groups {
namespace {

TEST(DefaultRegistry, RegistersEveryGroupOnce) {
  const core::Registry& r = DefaultRegistry();
  EXPECT_EQ(&r, &DefaultRegistry());
  auto [table, dup] = core::ResourceMapWithErrors(r);
  EXPECT_TRUE(dup);
  EXPECT_EQ(table.size(), 334u);
  EXPECT_EQ(core::DataSourcesMap(r).size(), 65u);
  EXPECT_NE(r.ResourceBuilderFor("zentara_project_service"), nullptr);
}

TEST(GroupsProvider, ListsEveryNameAndBuildsOnFirstUse) {
  auto p = Provider();
  ASSERT_TRUE(p->resource_catalog && p->data_source_catalog);
  EXPECT_EQ(p->resource_catalog->Names().size(), 334u);
  EXPECT_EQ(p->data_source_catalog->Names().size(), 65u);
  const platform::vz::Resource* first = p->ResourceType("zentara_project_service");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Provider()->ResourceType("zentara_project_service"), first) << "records are shared, not rebuilt";
  // A listed type that no group builds yet says so, naming its group.
  for (const std::string& name : p->resource_catalog->Names()) {
    auto missing = p->FindResourceType(name);
    if (missing) continue;
    const core::ResourceTypeRow* row = core::FindResourceTypeRow(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(missing.error().Message(), "resource type \"" + name +
                                             "\" is not available in this build: its group \"" +
                                             std::string(row->group) + "\" does not provide it yet");
    break;
  }
}

// Every generated type of every group passes the descriptor lint.
TEST(RegisteredDescriptors, PassTheLint) {
  for (const core::ResourceDescriptor* d : DefaultRegistry().Descriptors())
    EXPECT_EQ(core::LintDescriptor(*d), std::vector<std::string>{}) << d->type;
}

// Every reference of every type, at the top level and in its sets, lists
// and blocks, compares as the object it names: the link of the other API
// version plans nothing, and an element that names another object compares
// its forms.
TEST(RegisteredTypes, CompareTheirReferencesAsTheObjectsTheyName) {
  std::map<std::string, const core::ResourceDescriptor*, std::less<>> descriptors;
  for (const core::ResourceDescriptor* d : DefaultRegistry().Descriptors()) descriptors[std::string(d->type)] = d;
  auto p = Provider();
  for (const std::string& name : p->resource_catalog->Names()) {
    const platform::vz::Resource* r = p->ResourceType(name);
    ASSERT_NE(r, nullptr) << name;
    auto d = descriptors.find(name);
    EXPECT_EQ(core::LintReferences(name, r->schema, d == descriptors.end() ? nullptr : d->second),
              std::vector<std::string>{});
  }
}

// An optional boolean marked computed keeps its value when the
// configuration drops it. A service leaves false out of what it answers, so
// unless something fills the switch in (the service's own value, a source
// it is copied from), the mark only keeps a switch that was turned on after
// the configuration dropped it, and no plan turns it off: every such
// boolean of every type, at any depth, is named here with what fills it.
void ComputedBooleans(const platform::vz::SchemaMap& schema, const std::string& at, std::set<std::string>& out) {
  for (const auto& [key, s] : schema) {
    if (!s.removed.empty()) continue;
    if (s.type == platform::vz::ValueType::kBool && s.optional && s.computed) out.insert(at + key);
    if (s.block) ComputedBooleans(*s.block, at + key + ".", out);
  }
}

TEST(RegisteredTypes, MarkABooleanComputedOnlyWhereSomethingFillsItIn) {
  const std::string kTemplate = "the source template supplies it";
  const std::map<std::string, std::string> kFilled = {
      {"zentara_compute_instance_from_template allow_stopping_for_update", kTemplate},
      {"zentara_compute_instance_from_template boot_disk.auto_delete", kTemplate},
      {"zentara_compute_instance_from_template can_ip_forward", kTemplate},
      {"zentara_compute_instance_from_template deletion_protection", kTemplate},
      {"zentara_compute_instance_from_template enable_display", kTemplate},
      {"zentara_compute_instance_from_template scheduling.automatic_restart", kTemplate},
      {"zentara_compute_instance_from_template scheduling.preemptible", kTemplate},
      {"zentara_compute_instance_from_template shielded_instance_config.enable_integrity_monitoring", kTemplate},
      {"zentara_compute_instance_from_template shielded_instance_config.enable_secure_boot", kTemplate},
      {"zentara_compute_instance_from_template shielded_instance_config.enable_vtpm", kTemplate},
      {"zentara_compute_instance_template disk.boot", "the first disk is the boot disk"},
      {"zentara_project skip_delete", "never read: the state migration turns it on"},
      {"zentara_sql_database_instance settings.crash_safe_replication", "the service answers it (deprecated)"},
      {"zentara_storage_bucket bucket_policy_only", "the access configuration every create sends"},
      {"zentara_yelund_intent is_fallback", "the agent answers it"},
      {"zentara_yelund_intent ml_disabled", "the agent answers it"},
      {"zentara_yelund_intent reset_contexts", "the agent answers it"},
  };
  auto p = Provider();
  std::set<std::string> found;
  for (const std::string& name : p->resource_catalog->Names()) {
    const platform::vz::Resource* r = p->ResourceType(name);
    ASSERT_NE(r, nullptr) << name;
    std::set<std::string> keys;
    ComputedBooleans(r->schema, "", keys);
    for (const std::string& key : keys) found.insert(name + " " + key);
  }
  for (const std::string& f : found)
    EXPECT_TRUE(kFilled.contains(f)) << f << ": an optional boolean marked computed, which nothing fills in that "
                                     << "is named here: a switch turned on stays on once the configuration drops "
                                     << "it; mark it optional alone, or name what fills it";
  for (const auto& [f, why] : kFilled) EXPECT_TRUE(found.contains(f)) << f << " is no longer a computed boolean";
}

}  // namespace
}  // namespace provider::groups

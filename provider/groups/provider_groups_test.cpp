#include "provider/groups/provider_groups.h"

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

}  // namespace
}  // namespace provider::groups

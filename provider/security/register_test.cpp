/*
 * Registers the group's types in a fresh registry and checks them first as descriptors, by order
 * and lint result, then as the resource records that the table built from that registry gives
 * back.
 */
#include "provider/security/register.h"

#include <gtest/gtest.h>

#include "provider/core/descriptor_lint.h"
#include "provider/core/resource_descriptor.h"

namespace provider::security {
namespace {

TEST(RegisterTest, TheAccessContextManagerTypesAreDescriptors) {
  core::Registry registry;
  ASSERT_TRUE(RegisterResources(registry));
  std::vector<std::string_view> types;
  for (const core::ResourceDescriptor* d : registry.Descriptors()) {
    types.push_back(d->type);
    EXPECT_EQ(core::LintDescriptor(*d), std::vector<std::string>{}) << d->type;
  }
  // The comparison is ordered and complete, so adding, removing or moving an entry in
  // RegisterResources fails here until this list follows.
  EXPECT_EQ(types, (std::vector<std::string_view>{"zentara_access_context_manager_access_policy",
                                                  "zentara_access_context_manager_access_level",
                                                  "zentara_access_context_manager_service_perimeter",
                                                  "zentara_access_context_manager_service_perimeter_resource"}));
  core::ResourceTable table = core::ResourceMap(registry);
  for (std::string_view type : types) {
    auto record = table.Get(type);
    ASSERT_TRUE(record) << type << ": " << record.error().What();
    EXPECT_TRUE((*record)->importer) << type;
    // A descriptor with `.project = false`, such as the access level's, must leave no project
    // field in the built schema.
    EXPECT_FALSE((*record)->schema.contains("project")) << type;
    // Only the member entry has no update: both its fields force a new one.
    EXPECT_EQ(static_cast<bool>((*record)->update), type != "zentara_access_context_manager_service_perimeter_resource")
        << type;
  }
}

}  // namespace
}  // namespace provider::security

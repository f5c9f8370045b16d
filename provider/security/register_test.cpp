#include "provider/security/register.h"

#include <gtest/gtest.h>

#include "provider/core/descriptor_lint.h"
#include "provider/core/resource_descriptor.h"

namespace provider::security {
namespace {

TEST(RegisterTest, TheGroupsTypesAreDescriptors) {
  core::Registry registry;
  ASSERT_TRUE(RegisterResources(registry));
  std::vector<std::string_view> types;
  for (const core::ResourceDescriptor* d : registry.Descriptors()) {
    EXPECT_EQ(core::LintDescriptor(*d), std::vector<std::string>{}) << d->type;
    if (!d->type.starts_with("zentara_identity_platform_") && !d->type.starts_with("zentara_kms_") &&
        !d->type.starts_with("zentara_secret_manager_"))
      types.push_back(d->type);
  }
  EXPECT_EQ(types, (std::vector<std::string_view>{"zentara_access_context_manager_access_policy",
                                                  "zentara_access_context_manager_access_level",
                                                  "zentara_access_context_manager_service_perimeter",
                                                  "zentara_access_context_manager_service_perimeter_resource",
                                                  "zentara_binary_authorization_attestor",
                                                  "zentara_binary_authorization_policy",
                                                  "zentara_ozra_brand",
                                                  "zentara_ozra_client",
                                                  "zentara_skeld_source",
                                                  "zentara_security_scanner_scan_config"}));
  core::ResourceTable table = core::ResourceMap(registry);
  for (std::string_view type : types) {
    auto record = table.Get(type);
    ASSERT_TRUE(record) << type << ": " << record.error().What();
    EXPECT_TRUE((*record)->importer) << type;
    // The perimeter's member entry, the brand and the client have no
    // update: every field of theirs forces a new object.
    const bool replaced = type == "zentara_access_context_manager_service_perimeter_resource" ||
                          type == "zentara_ozra_brand" || type == "zentara_ozra_client";
    EXPECT_EQ(static_cast<bool>((*record)->update), !replaced) << type;
  }
}

TEST(RegisterTest, KeysAndSecretsWithTheirDataSources) {
  core::Registry registry;
  ASSERT_TRUE(RegisterResources(registry));
  core::ResourceTable table = core::ResourceMap(registry);
  struct Case {
    std::string_view type;
    bool importer, update;
  };
  const Case cases[] = {
      {"zentara_kms_key_ring", true, false},          {"zentara_kms_crypto_key", true, true},
      {"zentara_kms_secret_ciphertext", false, false}, {"zentara_secret_manager_secret", true, true},
      {"zentara_secret_manager_secret_version", true, true},
  };
  for (const Case& c : cases) {
    auto record = table.Get(c.type);
    ASSERT_TRUE(record) << c.type << ": " << record.error().What();
    EXPECT_EQ(static_cast<bool>((*record)->importer), c.importer) << c.type;
    EXPECT_EQ(static_cast<bool>((*record)->update), c.update) << c.type;
  }
  EXPECT_EQ((*table.Get("zentara_kms_crypto_key"))->schema_version, 1);
  core::ResourceTable sources = core::DataSourcesMap(registry);
  for (std::string_view name : {"zentara_kms_key_ring", "zentara_kms_crypto_key"}) {
    auto record = sources.Get(name);
    ASSERT_TRUE(record) << name << ": " << record.error().What();
    EXPECT_TRUE((*record)->schema.at("name").required) << name;
    EXPECT_TRUE((*record)->schema.at("self_link").computed) << name;
  }
  auto ring = sources.Get("zentara_kms_key_ring");
  EXPECT_TRUE((*ring)->schema.at("location").required);
  EXPECT_TRUE((*ring)->schema.at("project").optional);
  EXPECT_TRUE((*sources.Get("zentara_kms_crypto_key"))->schema.at("key_ring").required);
}

}  // namespace
}  // namespace provider::security

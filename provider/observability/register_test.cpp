/*
 * Registers the whole group into a fresh registry and checks what comes out, without a cloud or
 * any request. One test looks up the types built by factories, the other those given as
 * descriptors. Both go through core::ResourceMap, so a record that cannot be built fails under its
 * type name.
 */
#include "provider/observability/register.h"

#include <gtest/gtest.h>

#include "provider/core/resource_descriptor.h"

namespace provider::observability {
namespace {

TEST(RegisterTest, TheTwelveLoggingTypesAreBuilt) {
  core::Registry registry;
  ASSERT_TRUE(RegisterResources(registry));
  // Pairs each type with the schema field that names its parent. The organization's field is
  // "org_id" for sinks and exclusions but "organization" for bucket configs.
  const struct {
    const char* type;
    const char* parentField;
  } types[] = {
      {"zentara_logging_billing_account_sink", "billing_account"},
      {"zentara_logging_folder_sink", "folder"},
      {"zentara_logging_organization_sink", "org_id"},
      {"zentara_logging_project_sink", "project"},
      {"zentara_logging_billing_account_exclusion", "billing_account"},
      {"zentara_logging_folder_exclusion", "folder"},
      {"zentara_logging_organization_exclusion", "org_id"},
      {"zentara_logging_project_exclusion", "project"},
      {"zentara_logging_billing_account_bucket_config", "billing_account"},
      {"zentara_logging_folder_bucket_config", "folder"},
      {"zentara_logging_organization_bucket_config", "organization"},
      {"zentara_logging_project_bucket_config", "project"},
  };
  core::ResourceTable table = core::ResourceMap(registry);
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    auto record = table.Get(t.type);
    // ASSERT stops the test before a failed record is dereferenced below.
    ASSERT_TRUE(record) << record.error().What();
    EXPECT_TRUE((*record)->schema.contains(t.parentField));
    // Update is not asked for here, while the descriptor types below must have it.
    EXPECT_TRUE((*record)->create && (*record)->read && (*record)->delete_ && (*record)->importer);
  }
}

TEST(RegisterTest, TheMetricAndTheMonitoringTypesAreDescriptors) {
  core::Registry registry;
  ASSERT_TRUE(RegisterResources(registry));
  std::vector<std::string_view> types;
  for (const core::ResourceDescriptor* d : registry.Descriptors()) types.push_back(d->type);
  // The comparison is ordered, so moving an entry in RegisterResources fails it just as adding or
  // dropping one does.
  EXPECT_EQ(types, (std::vector<std::string_view>{"zentara_logging_metric", "zentara_monitoring_notification_channel",
                                                  "zentara_monitoring_group", "zentara_monitoring_custom_service",
                                                  "zentara_monitoring_alert_policy",
                                                  "zentara_monitoring_uptime_check_config", "zentara_monitoring_slo"}));
  core::ResourceTable table = core::ResourceMap(registry);
  for (std::string_view type : types) {
    // Being listed as a descriptor is not enough: the table must also produce a record with an
    // update and an importer.
    auto record = table.Get(type);
    ASSERT_TRUE(record) << type << ": " << record.error().What();
    EXPECT_TRUE((*record)->update && (*record)->importer) << type;
  }
}

}  // namespace
}  // namespace provider::observability

#include "provider/observability/register.h"

#include <gtest/gtest.h>

namespace provider::observability {
namespace {

TEST(RegisterTest, TheTwelveLoggingTypesAreBuilt) {
  core::Registry registry;
  ASSERT_TRUE(RegisterResources(registry));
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
    ASSERT_TRUE(record) << record.error().What();
    EXPECT_TRUE((*record)->schema.contains(t.parentField));
    EXPECT_TRUE((*record)->create && (*record)->read && (*record)->delete_ && (*record)->importer);
  }
}

}  // namespace
}  // namespace provider::observability

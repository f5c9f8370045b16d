/*
 * Checks what the group's data sources rest on: the time-stamp id, the derivation of a data source
 * schema from a resource schema, and the table that registration fills. The table test fixes exact
 * counts, so adding or registering a source means changing them here.
 */
#include <gtest/gtest.h>

#include "platform/vz/schema.h"
#include "platform/vz/validation.h"
#include "provider/core/datasource_helpers.h"
#include "provider/core/provider_tables.h"
#include "provider/datasources/datasource_common.h"

namespace provider::datasources {
// Defined in register.cpp. The declaration has to stay outside the unnamed namespace below, where
// it would name a different function that nothing defines.
platform::Status RegisterResources(core::Registry& registry);

namespace {

using namespace std::chrono;
using platform::vz::SchemaMap;

TEST(DataSourceRegistry, TimeStampIdsDropTrailingZerosAndABarePoint) {
  const platform::TimePoint base = sys_days(year(2024) / 1 / 2) + hours(3) + minutes(4) + seconds(5);
  EXPECT_EQ(timeStampId(base + milliseconds(500)), "2024-01-02 03:04:05.5 +0000 UTC");
  EXPECT_EQ(timeStampId(base), "2024-01-02 03:04:05 +0000 UTC");
  // One nanosecond is the smallest step and needs all nine digits, which shows that leading zeros
  // survive while trailing ones go.
  EXPECT_EQ(timeStampId(base + nanoseconds(1)), "2024-01-02 03:04:05.000000001 +0000 UTC");
}

TEST(DataSourceRegistry, DerivationSharesPlainElementsAndLeavesTheResourceSchemaAlone) {
  using namespace platform::vz;
  SchemaMap rs{
      {"labels", MapOf(String()).Optional().Default(nlohmann::json::object())},
      {"names", ListOf(String()).Required().ForceNew().MaxItems(1)},
      {"mode", String().Optional().Validate(StringInSlice({"A"}, false)).Default("A")},
  };
  SchemaMap ds = core::datasourceSchemaFromResourceSchema(rs);
  // The derived schema points at the same element record as the resource, so a change made through
  // one would show in the other.
  EXPECT_EQ(ds.at("labels").elem, rs.at("labels").elem);
  EXPECT_EQ(ds.at("names").elem, rs.at("names").elem) << "a list of text keeps the element record";
  EXPECT_TRUE(ds.at("names").computed && !ds.at("names").required && ds.at("names").max_items == 0);
  // Makes "mode" an input again, in ds itself. The resource's validator does not come back with
  // it, so "B" would not be refused by the derived schema's own check.
  core::addOptionalFieldsToSchema(ds, {"mode"});
  EXPECT_FALSE(static_cast<bool>(ds.at("mode").validate));

  // The resource keeps every attribute the derivation and the flag functions
  // leave out or change.
  EXPECT_TRUE(rs.at("names").required && rs.at("names").force_new && !rs.at("names").computed);
  EXPECT_EQ(rs.at("names").max_items, 1);
  EXPECT_TRUE(rs.at("mode").optional && static_cast<bool>(rs.at("mode").validate));
  EXPECT_EQ(rs.at("mode").default_value, "A");
  EXPECT_EQ(rs.at("labels").default_value, nlohmann::json::object());
}

TEST(DataSourceRegistry, TheGroupBuildsItsSourcesInTheTable) {
  std::size_t constructors = 0, inline_rows = 0;
  // Counts the rows of the table itself, whether or not anything is registered for them: 35 and 30
  // make the 65 entries expected below.
  for (const core::DataSourceRow& row : core::DataSourceRows())
    (row.kind == core::DataSourceKind::kConstructor ? constructors : inline_rows)++;
  EXPECT_EQ(constructors, 35u);
  EXPECT_EQ(inline_rows, 30u);

  core::Registry registry;
  ASSERT_TRUE(RegisterResources(registry));
  core::ResourceTable table = core::DataSourcesMap(registry);
  EXPECT_EQ(table.size(), 65u);
  for (const char* name :
       {"zentara_iam_policy", "zentara_netblock_ip_ranges", "zentara_storage_object_signed_url",
        "zentara_compute_address", "zentara_compute_global_address", "zentara_compute_forwarding_rule",
        "zentara_compute_network", "zentara_compute_subnetwork", "zentara_compute_vpn_gateway",
        "zentara_compute_resource_policy", "zentara_compute_instance_serial_port",
        "zentara_compute_default_service_account", "zentara_compute_lb_ip_ranges", "zentara_compute_image",
        "zentara_compute_node_types", "zentara_compute_region_instance_group", "zentara_compute_regions",
        "zentara_compute_zones", "zentara_cloudfunctions_function", "zentara_compute_backend_service",
        "zentara_compute_backend_bucket", "zentara_compute_instance", "zentara_compute_instance_group",
        "zentara_compute_network_endpoint_group", "zentara_compute_router", "zentara_compute_ssl_certificate",
        "zentara_compute_ssl_policy", "zentara_container_cluster", "zentara_folder",
        "zentara_folder_organization_policy", "zentara_monitoring_notification_channel",
        "zentara_monitoring_ambrin_service", "zentara_project", "zentara_project_organization_policy",
        "zentara_storage_bucket_object", "zentara_vospar_web_app"}) {
    ASSERT_TRUE(table.Built(name)) << name;
    auto source = table.Get(name);
    ASSERT_TRUE(source);
    EXPECT_TRUE((*source)->read) << name;
    // A data source can only be read; a create, update, delete or import function here would mean
    // that a resource's functions were carried over with its schema.
    EXPECT_FALSE((*source)->create || (*source)->update || (*source)->delete_ || (*source)->importer) << name;
  }
  // This default is why a netblock read with an empty configuration walks the cloud-netblocks
  // records.
  EXPECT_EQ((*table.Get("zentara_netblock_ip_ranges"))->schema.at("range_type").default_value, "cloud-netblocks");
  // RegisterResources adds 33 constructors and 30 inline reads, 63 of the 65 rows. Registering one
  // of the two left over lowers this number.
  EXPECT_EQ(table.MissingNames().size(), 2u);
}

}  // namespace
}  // namespace provider::datasources

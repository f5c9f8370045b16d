// The data sources: lookups of existing cloud objects and values computed
// on this side.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/datasources/data_source_storage_object_signed_url.h"
#include "provider/datasources/data_source_zentara_iam_policy.h"
#include "provider/datasources/data_source_zentara_netblock_ip_ranges.h"

namespace provider::datasources {

platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddDataSource("zentara_iam_policy", dataSourceZentaraIamPolicy));
  TV_TRY_STATUS(registry.AddInlineDataSourceRead("zentara_netblock_ip_ranges", dataSourceZentaraNetblockIpRangesRead));
  TV_TRY_STATUS(registry.AddDataSource("zentara_storage_object_signed_url", dataSourceZentaraSignedUrl));
  return platform::Ok();
}

}  // namespace provider::datasources

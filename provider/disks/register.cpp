// The disks group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/disks/resource_compute_project_metadata.h"
#include "provider/disks/resource_compute_project_metadata_item.h"

namespace provider::disks {

platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddWrittenOutOperations("zentara_compute_project_metadata",
                                                 resourceComputeProjectMetadataOperations()));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_project_metadata_item", resourceComputeProjectMetadataItem));
  return platform::Ok();
}

}  // namespace provider::disks

// The disks group's resource types.
#include "platform/error.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider_tables.h"
#include "provider/disks/resource_compute_disk.h"
#include "provider/disks/resource_compute_disk_resource_policy_attachment.h"
#include "provider/disks/resource_compute_image.h"
#include "provider/disks/resource_compute_node_template.h"
#include "provider/disks/resource_compute_project_metadata.h"
#include "provider/disks/resource_compute_reservation.h"
#include "provider/disks/resource_compute_resource_policy.h"
#include "provider/disks/resource_compute_snapshot.h"
#include "provider/disks/resource_compute_project_metadata_item.h"

namespace provider::disks {

// The types are added one after another, and the first failure returns at once: the types listed
// after it stay unregistered and the caller gets that error. The secret member goes in before them
// and cannot fail the registration.
platform::Status RegisterResources(core::Registry& registry) {
  // Customer-supplied keys travel as "rawKey" members, in the disks' bodies
  // and in those of every type that takes such a key: traffic dumps mask them.
  core::AddSecretMembers({"rawKey"});
  // A descriptor brings its own type name, such as "zentara_compute_disk" in the disk's, so
  // nothing is named here. The zonal and the regional twin are separate types and need a line
  // each.
  TV_TRY_STATUS(registry.AddGenerated(kComputeDisk));
  TV_TRY_STATUS(registry.AddGenerated(kComputeRegionDisk));
  TV_TRY_STATUS(registry.AddGenerated(kComputeDiskResourcePolicyAttachment));
  TV_TRY_STATUS(registry.AddGenerated(kComputeRegionDiskResourcePolicyAttachment));
  TV_TRY_STATUS(registry.AddGenerated(kComputeImage));
  TV_TRY_STATUS(registry.AddGenerated(kComputeSnapshot));
  TV_TRY_STATUS(registry.AddGenerated(kComputeResourcePolicy));
  TV_TRY_STATUS(registry.AddGenerated(kComputeReservation));
  TV_TRY_STATUS(registry.AddGenerated(kComputeNodeTemplate));
  TV_TRY_STATUS(registry.AddGenerated(kComputeNodeGroup));
  // The two metadata types are registered under a name written here, the first with the operations
  // its function returns when called, the second with what its header declares.
  TV_TRY_STATUS(registry.AddWrittenOutOperations("zentara_compute_project_metadata",
                                                 resourceComputeProjectMetadataOperations()));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_project_metadata_item", resourceComputeProjectMetadataItem));
  return platform::Ok();
}

}  // namespace provider::disks

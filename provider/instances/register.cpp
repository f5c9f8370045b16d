// The instances group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/instances/resource_compute_attached_disk.h"
#include "provider/instances/resource_compute_instance.h"
#include "provider/instances/resource_compute_instance_group.h"
#include "provider/instances/resource_compute_instance_group_named_port.h"
#include "provider/instances/resource_compute_instance_template.h"

namespace provider::instances {

// Pairs type names with the functions that build their definitions. The first registration that
// fails ends the call with its error, and the types after it are not added.
platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddResource("zentara_compute_instance", resourceComputeInstance));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_attached_disk", resourceComputeAttachedDisk));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_instance_group", resourceComputeInstanceGroup));
  // This type comes from a table entry instead of a builder function, and the entry is the only
  // argument, so no type name is given here.
  TV_TRY_STATUS(registry.AddGenerated(kComputeInstanceGroupNamedPort));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_instance_template", resourceComputeInstanceTemplate));
  return platform::Ok();
}

}  // namespace provider::instances

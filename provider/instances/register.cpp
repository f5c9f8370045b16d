// The instances group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/instances/resource_compute_attached_disk.h"
#include "provider/instances/resource_compute_instance.h"
#include "provider/instances/resource_compute_instance_from_template.h"
#include "provider/instances/resource_compute_instance_group.h"
#include "provider/instances/resource_compute_instance_group_named_port.h"
#include "provider/instances/resource_compute_instance_template.h"
#include "provider/instances/resource_compute_autoscaler.h"
#include "provider/instances/resource_compute_instance_group_manager.h"
#include "provider/instances/resource_compute_region_autoscaler.h"
#include "provider/instances/resource_compute_region_instance_group_manager.h"

namespace provider::instances {

platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddResource("zentara_compute_instance", resourceComputeInstance));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_attached_disk", resourceComputeAttachedDisk));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_instance_group", resourceComputeInstanceGroup));
  TV_TRY_STATUS(registry.AddGenerated(kComputeInstanceGroupNamedPort));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_instance_template", resourceComputeInstanceTemplate));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_instance_group_manager", resourceComputeInstanceGroupManager));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_region_instance_group_manager",
                                     resourceComputeRegionInstanceGroupManager));
  TV_TRY_STATUS(registry.AddGenerated(kComputeAutoscaler));
  TV_TRY_STATUS(registry.AddGenerated(kComputeRegionAutoscaler));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_instance_from_template", resourceComputeInstanceFromTemplate));
  return platform::Ok();
}

}  // namespace provider::instances

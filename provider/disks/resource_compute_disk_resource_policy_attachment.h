// A resource policy attached to an existing disk, zonal or regional: no
// object of its own but an element of the disk's "resourcePolicies", added
// and removed through the disk's verbs and found by the policy's name. Both
// twins share one description, switched by the disk's location kind.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::disks {

extern const core::ResourceDescriptor kComputeDiskResourcePolicyAttachment;
extern const core::ResourceDescriptor kComputeRegionDiskResourcePolicyAttachment;

}  // namespace provider::disks

// A snapshot of a zonal disk: taken through the disk's createSnapshot verb,
// then read, relabelled and deleted in the project's global collection.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::disks {

extern const core::ResourceDescriptor kComputeSnapshot;

}  // namespace provider::disks

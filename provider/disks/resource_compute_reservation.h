// A zonal capacity reservation: a number of instances of one machine shape
// held in one zone. Only the count changes in place (resize).
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::disks {

extern const core::ResourceDescriptor kComputeReservation;

}  // namespace provider::disks

// zentara_compute_region_autoscaler: the autoscaler of a regional managed
// instance group, a generated type replaced whole by one PUT on every change.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::instances {

extern const core::ResourceDescriptor kComputeRegionAutoscaler;

}  // namespace provider::instances

// zentara_compute_autoscaler: the zonal autoscaler of a managed instance
// group, a generated type replaced whole by one PUT on every change.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::instances {

extern const core::ResourceDescriptor kComputeAutoscaler;

// The target as the full link of the zonal group manager it names (a bare
// name lies in the resource's project and zone); "" stays "".
platform::Result<core::DescValue> expandComputeAutoscalerTarget(const core::DescValue& v,
                                                                platform::vz::ResourceData& d,
                                                                const core::Config& config);

}  // namespace provider::instances

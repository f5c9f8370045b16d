// The regional target HTTP proxy (zentara_compute_region_target_http_proxy):
// the global HTTP proxy's twin in one region, in front of a regional URL map.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::lb_regional {

extern const core::ResourceDescriptor kComputeRegionTargetHttpProxy;

}  // namespace provider::lb_regional

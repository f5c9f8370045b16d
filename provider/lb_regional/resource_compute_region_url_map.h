// The regional URL map (zentara_compute_region_url_map): the routing table
// of a regional HTTP(S) load balancer, the global map's routing tree placed
// at the regional site (regional backend links, no header action at map or
// path-matcher level) with a whole-object PUT under "regions/{{region}}".
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::lb_regional {

extern const core::ResourceDescriptor kComputeRegionUrlMap;

}  // namespace provider::lb_regional

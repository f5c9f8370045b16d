// The global URL map (zentara_compute_url_map): the routing table of a
// global HTTP(S) load balancer, one engine row with a whole-object PUT over
// the routing tree of url_map_tree.h.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::lb_global {

extern const core::ResourceDescriptor kComputeUrlMap;

}  // namespace provider::lb_global

// The regional forwarding rule (zentara_compute_forwarding_rule): takes the
// traffic of one address, protocol and set of ports in a region and hands it
// to a target of the region or, for internal balancing, to a backend
// service. Target, global access and labels change in place.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::lb_regional {

extern const core::ResourceDescriptor kComputeForwardingRule;

}  // namespace provider::lb_regional

// The global forwarding rule (zentara_compute_global_forwarding_rule): takes
// the traffic of one global address, protocol and port range and hands it
// to a global target proxy. Labels and target change in place.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::lb_regional {

extern const core::ResourceDescriptor kComputeGlobalForwardingRule;

}  // namespace provider::lb_regional

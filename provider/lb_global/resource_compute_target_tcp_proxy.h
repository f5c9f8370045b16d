// The global target TCP proxy (zentara_compute_target_tcp_proxy): passes
// plain TCP connections to one backend service.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::lb_global {

extern const core::ResourceDescriptor kComputeTargetTcpProxy;

}  // namespace provider::lb_global

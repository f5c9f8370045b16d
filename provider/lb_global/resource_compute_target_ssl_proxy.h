// The global target SSL proxy (zentara_compute_target_ssl_proxy): terminates
// encrypted client connections with one SSL certificate, under an optional
// SSL policy, and passes the traffic to one backend service.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::lb_global {

extern const core::ResourceDescriptor kComputeTargetSslProxy;

}  // namespace provider::lb_global

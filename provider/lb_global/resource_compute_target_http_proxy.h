// The global target HTTP proxy (zentara_compute_target_http_proxy): the
// front end that hands each HTTP request to a URL map.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::lb_global {

extern const core::ResourceDescriptor kComputeTargetHttpProxy;

}  // namespace provider::lb_global

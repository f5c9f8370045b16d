// The backend bucket (zentara_compute_backend_bucket): a storage bucket
// served by a load balancer, optionally through the CDN. Its signed-URL keys
// are a type of their own.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::lb_backends {

extern const core::ResourceDescriptor kComputeBackendBucket;

}  // namespace provider::lb_backends

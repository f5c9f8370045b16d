// The global backend service (zentara_compute_backend_service): one engine
// row with a whole-object PUT, the Ozra encoder and decoder, and the
// security-policy call after every write that changes it.
#pragma once

#include <nlohmann/json.hpp>

#include "provider/core/resource_descriptor.h"

namespace provider::lb_backends {

extern const core::ResourceDescriptor kComputeBackendService;

// The set code of one backend block (group by its relative path, then the
// block's values in a fixed order). The regional backend service keys its
// backends with it too; its block adds `failover`.
int resourceZentaraComputeBackendServiceBackendHash(const nlohmann::json& item);

}  // namespace provider::lb_backends

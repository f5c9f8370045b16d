// The regional backend service (zentara_compute_region_backend_service).
#pragma once

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::lb_backends {

extern const core::ResourceDescriptor kComputeRegionBackendService;

// The plan-time scheme rules: under INTERNAL no backend may set a capacity or
// rate field; under any other scheme the capacity scalers must not add up to 0.
platform::Status customDiffRegionBackendService(platform::vz::ResourceDiff& d, const core::Config* config);
platform::Status validateInternalBackendServiceBackends(const nlohmann::json& backends, platform::vz::ResourceDiff& d);
platform::Status validateNonInternalBackendServiceBackends(const nlohmann::json& backends,
                                                           platform::vz::ResourceDiff& d);

// Create and update bodies: `connectionDraining` always, and under INTERNAL
// the eight capacity and rate members removed from every backend.
platform::Result<nlohmann::json> resourceComputeRegionBackendServiceEncoder(platform::vz::ResourceData& d,
                                                                            const core::Config& config,
                                                                            nlohmann::json body);

}  // namespace provider::lb_backends

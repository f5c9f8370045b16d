// The SSL policy (zentara_compute_ssl_policy): which TLS features a load
// balancer may negotiate, as a profile and a minimum TLS version or, with
// the profile "CUSTOM", an explicit feature set. Updated in place with one
// PATCH of the whole policy that carries the stored fingerprint.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::lb_global {

extern const core::ResourceDescriptor kComputeSslPolicy;

// The plan-time agreement of profile and features, checked only when either
// changes: "CUSTOM" needs features, any other profile takes none.
platform::Status sslPolicyCustomizeDiff(platform::vz::ResourceDiff& d, const core::Config* config);

// The PATCH body: the stored fingerprint (also when empty), and an empty
// feature list as JSON null, which the service takes as "no features".
platform::Result<nlohmann::json> resourceComputeSslPolicyUpdateEncoder(platform::vz::ResourceData& d,
                                                                       const core::Config& config,
                                                                       nlohmann::json body);

}  // namespace provider::lb_global

// The global target HTTPS proxy (zentara_compute_target_https_proxy): the
// HTTP proxy's sibling that terminates TLS with its SSL certificates, may
// apply an SSL policy and carries a QUIC setting.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "provider/core/resource_descriptor.h"

namespace provider::lb_global {

extern const core::ResourceDescriptor kComputeTargetHttpsProxy;

// An absent or empty QUIC setting reads as "NONE" (the cloud's policy, no
// override); anything else as it is.
nlohmann::json flattenComputeTargetHttpsProxyQuicOverride(const nlohmann::json& v, platform::vz::ResourceData& d,
                                                          const core::Config& config);

}  // namespace provider::lb_global

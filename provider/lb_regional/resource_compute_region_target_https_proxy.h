// The regional target HTTPS proxy (zentara_compute_region_target_https_proxy):
// terminates TLS with regional SSL certificates in front of a regional URL
// map. Only the certificates and the map change in place.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::lb_regional {

extern const core::ResourceDescriptor kComputeRegionTargetHttpsProxy;

// The read's check of the answer: "sslCertificates" a list of texts (null
// elements are dropped later), "urlMap" and "region" texts when present,
// "selfLink" a text; anything else fails the read naming the member.
platform::Result<std::optional<nlohmann::json>> resourceComputeRegionTargetHttpsProxyDecoder(
    platform::vz::ResourceData& d, const core::Config& config, nlohmann::json res);

}  // namespace provider::lb_regional

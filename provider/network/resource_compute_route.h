// zentara_compute_route: a static route of a network. An instance next hop
// is resolved by reading the instance; the read turns the instance link
// back into a relative link and recovers its zone.
#pragma once

#include <optional>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeRoute;

// "default-internet-gateway" becomes the project's gateway link; any other
// value goes as it is.
platform::Result<nlohmann::json> expandComputeRouteNextHopGateway(const nlohmann::json& v,
                                                                  platform::vz::ResourceData& d,
                                                                  const core::Config& config);
// The instance (a link, zones/.../instances/..., or a name in
// `next_hop_instance_zone` or the provider's zone) is read and its self link
// sent.
platform::Result<nlohmann::json> expandComputeRouteNextHopInstance(const nlohmann::json& v,
                                                                   platform::vz::ResourceData& d,
                                                                   const core::Config& config);
platform::Result<std::optional<nlohmann::json>> resourceComputeRouteDecoder(platform::vz::ResourceData& d,
                                                                           const core::Config& config,
                                                                           nlohmann::json response);

}  // namespace provider::network

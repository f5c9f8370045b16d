// zentara_compute_network_endpoint: one virtual-machine endpoint (instance,
// address, port) of a zonal network endpoint group. The group holds its
// endpoints: create attaches one, delete detaches it, read lists the group
// and picks the entry by instance, address and port. Writes to one group
// take turns under the group's key; every field forces a new endpoint.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeNetworkEndpoint;

// The text after the last "/" (the whole text when it has none).
std::string networkEndpointLastSegment(const std::string& v);

// Writes the group field's last segment back into the state, so that the
// lock key, the URLs and the id use the group's name; the wrapped body.
platform::Result<nlohmann::json> wrapNetworkEndpointBody(platform::vz::ResourceData& d, std::string_view groupKey,
                                                         nlohmann::json endpoint);

}  // namespace provider::network

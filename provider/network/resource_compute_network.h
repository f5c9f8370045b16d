// zentara_compute_network: a global network of a project, with the removal
// of its default internet routes after the create.
#pragma once

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeNetwork;

// After the create, when `delete_default_routes_on_create` is true: lists
// the network's routes to 0.0.0.0/0 and deletes each, waiting for each
// deletion, until a listing comes back without a next-page token.
platform::Status removeComputeNetworkDefaultRoutes(platform::vz::ResourceData& d, const core::Config& config);

}  // namespace provider::network

// zentara_compute_router: a regional router of a network and its BGP
// settings. Its lists of NATs, BGP peers and interfaces belong to the types
// that manage them entry by entry, under the same per-router lock.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeRouter;

// Rejects custom advertisements in the default mode.
platform::Status resourceComputeRouterCustomDiff(platform::vz::ResourceDiff& d, const core::Config* config);

}  // namespace provider::network

// zentara_compute_network_peering_routes_config: the route-exchange settings
// of a peering entry that already exists in a network's "peerings" list,
// changed through the network's updatePeering call under the network's
// peering lock. Deleting it only forgets it: the entry keeps its settings.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeNetworkPeeringRoutesConfig;

}  // namespace provider::network

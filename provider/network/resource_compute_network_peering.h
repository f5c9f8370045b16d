// zentara_compute_network_peering: one side of a peering of two networks, an
// entry of the network's "peerings" list that points at the peer network,
// added and removed through the network's addPeering and removePeering calls
// under both networks' peering keys. Every field forces a new peering; the
// id is network/name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "provider/core/field_helpers.h"

namespace provider::network {

std::shared_ptr<platform::vz::Resource> resourceComputeNetworkPeering();

platform::Status resourceComputeNetworkPeeringCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// The create's steps at plan, its network read first.
platform::Status resourceComputeNetworkPeeringCheckCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeNetworkPeeringRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeNetworkPeeringDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeNetworkPeeringImport(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The entry the add call sends: name, the peer network as configured,
// exchangeSubnetRoutes always true, and the two route switches.
nlohmann::json expandNetworkPeering(const platform::vz::ResourceData& d);

// The peering keys ("projects/<p>/global/networks/<n>/peerings") of both
// networks in byte order; one key when both name the same network, since a
// key is taken once.
std::vector<std::string> sortedNetworkPeeringMutexKeys(const core::GlobalFieldValue& network,
                                                       const core::GlobalFieldValue& peerNetwork);

}  // namespace provider::network

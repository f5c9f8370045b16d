// The compute lookups: one existing object read by its name (addresses,
// forwarding rules, networks, subnetworks, VPN gateways, resource policies,
// an instance's serial-port output, the project's default service account)
// and the catalogue questions (load-balancer source ranges, images, node
// types, regional instance groups, regions, zones). Each is a Read of its
// own; the inline ones take their schema from the core's table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::datasources {

// Object lookups.
platform::Status dataSourceZentaraComputeAddressRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceZentaraComputeGlobalAddressRead(platform::vz::ResourceData& d,
                                                           const platform::vz::Meta& meta);
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeForwardingRule();
platform::Status dataSourceZentaraComputeForwardingRuleRead(platform::vz::ResourceData& d,
                                                            const platform::vz::Meta& meta);
platform::Status dataSourceZentaraComputeNetworkRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeSubnetwork();
platform::Status dataSourceZentaraComputeSubnetworkRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceZentaraComputeVpnGatewayRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceZentaraComputeResourcePolicyRead(platform::vz::ResourceData& d,
                                                            const platform::vz::Meta& meta);
platform::Status computeInstanceSerialPortRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceZentaraComputeDefaultServiceAccountRead(platform::vz::ResourceData& d,
                                                                   const platform::vz::Meta& meta);

// Catalogue lookups.
platform::Status dataSourceZentaraComputeLbIpRangesRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeImage();
platform::Status dataSourceZentaraComputeImageRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceZentaraComputeNodeTypesRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeRegionInstanceGroup();
platform::Status dataSourceComputeRegionInstanceGroupRead(platform::vz::ResourceData& d,
                                                          const platform::vz::Meta& meta);
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeRegions();
platform::Status dataSourceZentaraComputeRegionsRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeZones();
platform::Status dataSourceZentaraComputeZonesRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The `name` members of a list's items, sorted by byte value.
std::vector<std::string> sortedItemNames(const std::vector<nlohmann::json>& items);
// A regional group's members as `instances` blocks, in the answer's order.
nlohmann::json flattenInstancesWithNamedPorts(const std::vector<nlohmann::json>& members);

}  // namespace provider::datasources

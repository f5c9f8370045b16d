// zentara_compute_vpn_tunnel: a regional VPN tunnel of a classic gateway or
// of one interface of a highly available gateway. Only its labels change in
// place. The shared secret goes once, in the create, and is masked in every
// log line and traffic dump.
#pragma once

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/types.h"
#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeVpnTunnel;

// An address range a peer address must not fall in, both bounds inclusive,
// each in its 16-byte form (IPv4 as IPv4-mapped IPv6).
struct PeerAddrRange {
  std::array<unsigned char, 16> from, to;
  std::string fromText, toText;
};
// The reserved ranges, in scan order (built once).
const std::vector<PeerAddrRange>& invalidPeerAddrs();

// The validator of `peer_ip`: no address, or one in a reserved range, is an
// error.
platform::vz::Diagnostics validatePeerAddr(const platform::vz::Value& v, const std::string& k);

// The tunnel's link: a text holding "/" is one already; a name is read
// through the compute client ("Error reading tunnel: %s").
platform::Result<std::string> getVpnTunnelLink(const core::Config& config, const std::string& project,
                                               const std::string& region, const std::string& tunnel);

// Takes `project` and `region` from the classic gateway's link when the
// configuration names neither.
platform::Result<nlohmann::json> resourceComputeVpnTunnelEncoder(platform::vz::ResourceData& d,
                                                                 const core::Config& config, nlohmann::json body);
// The router as a full URL under the compute base path.
platform::Result<nlohmann::json> expandComputeVpnTunnelRouter(const nlohmann::json& v, platform::vz::ResourceData& d,
                                                              const core::Config& config);

}  // namespace provider::network

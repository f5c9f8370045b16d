// zentara_compute_firewall: a firewall rule of a network. Its allowed and
// denied connections are sets hashed on the protocol (in lower case) and
// the sorted ports; logging is one boolean carried in `logConfig`; an
// update is one PATCH of the whole rule; state of version 0 (ports as a
// set) is migrated to version 1 (ports as a list).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/types.h"
#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeFirewall;

// The text a rule block hashes: "tcp-443-80-" (protocol in lower case, then
// the ports sorted, each followed by "-").
std::string firewallRuleHashText(const nlohmann::json& rule);
int resourceComputeFirewallRuleHash(const nlohmann::json& rule);

// Equal after lower-casing both.
bool compareCaseInsensitive(const std::string& k, const std::string& old, const std::string& neu,
                            const platform::vz::ResourceDataAccess* d);

// {"enable": enable_logging}, the member present even when false.
nlohmann::json expandComputeFirewallLogConfig(platform::vz::ResourceData& d);

platform::Result<platform::vz::InstanceState> resourceComputeFirewallMigrateState(int version,
                                                                                  platform::vz::InstanceState state,
                                                                                  const core::Config* config);
platform::Result<platform::vz::InstanceState> migrateFirewallStateV0toV1(platform::vz::InstanceState state);

}  // namespace provider::network

// What the managed zone and the policy share about the networks they bind:
// the set of networks hashed by the network's name (the last segment of its
// URL, as stored state keys them), and the check that refuses two networks
// of one name that are not the same network, which that hash would merge
// into one item and so silently bind only one of them.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/vz/types.h"

namespace provider::dns_build_scheduling {

// The set hash of one `networks` item: the text hash of its network's name
// (0 for a null item).
int dnsNetworksHash(const nlohmann::json& item);

// The set validator of `networks`, run on the items as configured: two items
// whose URLs end in the same name but name different networks (full links
// with different parts from "projects/" on) are refused with both URLs.
platform::vz::Diagnostics validateDnsNetworks(const nlohmann::json& items, const std::string& key);

}  // namespace provider::dns_build_scheduling

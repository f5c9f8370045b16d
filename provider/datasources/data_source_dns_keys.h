// The DNS lookups: a managed zone's DNSSEC keys, split into key-signing keys
// (each with the text of its DS record) and zone-signing keys, and the zone
// itself. Both go through the provider's typed DNS client.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::datasources {

// DNSSEC algorithm mnemonic to its number ("rsasha256" -> 8), and digest name
// to its DS digest type ("sha256" -> 2).
extern const std::map<std::string, int, std::less<>> dnssecAlgoNums;
extern const std::map<std::string, int, std::less<>> dnssecDigestType;

// zentara_dns_keys.
std::shared_ptr<platform::vz::Resource> dataSourceDNSKeys();
// A new key block definition (without `ds_record`) on every call.
platform::vz::SchemaMap dnsKeyResource();
platform::Status dataSourceDNSKeysRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The keys of `keyType` ("keySigning", "zoneSigning") as key blocks, in the
// answer's order; key-signing blocks carry `ds_record` when it can be made.
nlohmann::json flattenSigningKeys(const nlohmann::json& keys, const std::string& keyType);
nlohmann::json flattenDigests(const nlohmann::json& digests);
// "<key tag> <algorithm> <digest type> <digest>" from the key's first digest.
platform::Result<std::string> generateDSRecord(const nlohmann::json& key);

// zentara_dns_managed_zone (inline schema).
platform::Status dataSourceDnsManagedZoneRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

}  // namespace provider::datasources

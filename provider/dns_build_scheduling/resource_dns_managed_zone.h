// zentara_dns_managed_zone: a DNS managed zone of a project, public or
// private (seen by the listed networks), optionally signed, forwarding,
// peering, answering reverse lookups or backed by a service-directory
// namespace. The DNS API answers every write with the zone itself, so
// nothing is waited for; an update is one PATCH of the changeable fields.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::dns_build_scheduling {

extern const core::ResourceDescriptor kDNSManagedZone;

// true: the empty object that asks for a reverse-lookup zone (the create
// encoder puts it in); false or unset: nothing.
platform::Result<nlohmann::json> expandDNSManagedZoneReverseLookup(const nlohmann::json& v,
                                                                   platform::vz::ResourceData& d,
                                                                   const core::Config& config);
// Any non-null reverseLookupConfig reads as true.
nlohmann::json flattenDNSManagedZoneReverseLookup(const nlohmann::json& v, platform::vz::ResourceData& d,
                                                  const core::Config& config);
// An absent or empty visibility reads as "public".
nlohmann::json flattenDNSManagedZoneVisibility(const nlohmann::json& v, platform::vz::ResourceData& d,
                                               const core::Config& config);
// "https://..." as it is; any other text after the service-directory base
// path; "" for none.
platform::Result<nlohmann::json> expandDNSManagedZoneServiceDirectoryConfigNamespaceNamespaceUrl(
    const nlohmann::json& v, platform::vz::ResourceData& d, const core::Config& config);
// The part from the first "projects/" on; a text without it as it is.
nlohmann::json flattenDNSManagedZoneServiceDirectoryConfigNamespaceNamespaceUrl(const nlohmann::json& v,
                                                                                platform::vz::ResourceData& d,
                                                                                const core::Config& config);

}  // namespace provider::dns_build_scheduling

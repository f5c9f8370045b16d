/*
 * Describes the Nethra instance resource as constant tables, with two small functions for the one
 * field whose wire form differs from the usual. The field tables give the schema and the handling
 * of values, and the descriptor at the end ties them to the URLs, the id, the import patterns and
 * the waiting on operations. Nothing here sends a request; the shared core code is handed the
 * descriptor and works from it.
 */
#include "provider/databases/resource_nethra_instance.h"

#include <nlohmann/json.hpp>

#include "provider/core/common_operation.h"
#include "provider/core/generated_resource.h"

namespace provider::databases {

namespace {

using core::F;
using core::Field;
using core::Kind;

// The values that the tier field's validation accepts; the field's description repeats them, so
// change both together.
constexpr std::string_view kNethraInstanceTiers[] = {"TIER_UNSPECIFIED", "STANDARD", "PREMIUM"};

// The name is fixed at creation, but capacity_gb has no ForceNew, so a share can change its size
// without a new instance.
constexpr Field kNethraInstanceFileShareFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .description = "The name of the file share."},
    {.key = "capacity_gb",
     .kind = Kind::kInt,
     .flags = F::Required,
     .description = "The capacity of the file share in GiB."},
};

// The service takes the file shares as a list, although the instance has
// one: the share goes as a list of one object, not as the object a block of
// at most one item would be.
constexpr Field kNethraInstanceFileSharesAsList{.key = "file_shares",
                                                .kind = Kind::kList,
                                                .flags = F::Required,
                                                .nested = kNethraInstanceFileShareFields};

// Hands the value to the generic expansion with the list descriptor in place of the real field.
// That descriptor has no max_items, so a single share stays [{...}] and does not become {...}; it
// also has no expand hook, so the call does not come back here.
platform::Result<nlohmann::json> expandNethraInstanceFileShares(const nlohmann::json& v, platform::vz::ResourceData& d,
                                                               const core::Config& config) {
  return core::ExpandField(kNethraInstanceFileSharesAsList, v, d, config);
}

// The reverse path must use the same descriptor, so that the list the service returns is read in
// the shape in which it was sent.
nlohmann::json flattenNethraInstanceFileShares(const nlohmann::json& v, platform::vz::ResourceData& d,
                                               const core::Config& config) {
  return core::FlattenField(kNethraInstanceFileSharesAsList, v, d, config);
}

// The service may fill in reserved_ip_range when the configuration leaves it out, while
// ip_addresses comes from the service alone.
constexpr Field kNethraInstanceNetworkFields[] = {
    {.key = "network",
     .flags = F::Required | F::ForceNew,
     .description = "The network the instance is connected to."},
    {.key = "modes",
     .kind = Kind::kList,
     .flags = F::Required | F::ForceNew,
     .description = "The IP versions for which the instance has addresses."},
    {.key = "reserved_ip_range",
     .flags = F::Optional | F::Computed,
     .description = "A /29 CIDR block of internal addresses for the instance."},
    {.key = "ip_addresses",
     .kind = Kind::kList,
     .flags = F::Computed,
     .description = "The instance's addresses in the network."},
};

// In the order of the read; the name and the zone only shape the URLs.
constexpr Field kNethraInstanceFields[] = {
    // A new name is a new instance: an update in place would reach the new
    // name's URL while the id keeps the old one.
    {.key = "name", .flags = F::Required | F::ForceNew | F::UrlOnly, .description = "The instance id."},
    {.key = "zone", .flags = F::Required | F::ForceNew | F::UrlOnly, .description = "The zone of the instance."},
    {.key = "description", .flags = F::Optional, .description = "A description of the instance."},
    {.key = "create_time", .flags = F::OutputOnly, .description = "The creation time, RFC 3339."},
    {.key = "tier",
     .flags = F::Required | F::ForceNew,
     .validate = core::OneOf(kNethraInstanceTiers),
     .description = "The service tier: TIER_UNSPECIFIED, STANDARD or PREMIUM."},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional, .description = "User labels."},
    {.key = "file_shares",
     .kind = Kind::kList,
     .flags = F::Required,
     .nested = kNethraInstanceFileShareFields,
     .max_items = 1,
     .expand = core::CustomExpand(expandNethraInstanceFileShares),
     .flatten = core::CustomFlatten(flattenNethraInstanceFileShares),
     .description = "The file share of the instance."},
    {.key = "networks",
     .kind = Kind::kList,
     .flags = F::Required | F::ForceNew,
     .nested = kNethraInstanceNetworkFields,
     .min_items = 1,
     .description = "The networks the instance is reachable from."},
    {.key = "etag", .flags = F::OutputOnly, .description = "The server's version tag of the instance."},
};

// The forms run from the full path down to the bare name, and the shorter ones leave out the
// project and then the zone. The path segment after "locations" is captured as zone, because the
// group names must match the variables used in the id and the URLs.
constexpr std::string_view kNethraInstanceImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<zone>[^/]+)/instances/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// On create the name travels as the instanceId query parameter; afterwards it is part of the path.
// Updates send a mask built from the changed fields, which at the top level can be description,
// labels and file_shares, as the other settable fields force a new instance. Creates have a wait
// of their own, which also takes the response of the finished operation.
constexpr core::ResourceDescriptor kNethraInstance{
    .type = "zentara_nethra_instance",
    .service = "Nethra",
    .thing = "Instance",
    .fields = kNethraInstanceFields,
    .create_url = "{{NethraBasePath}}projects/{{project}}/locations/{{zone}}/instances?instanceId={{name}}",
    .read_url = "{{NethraBasePath}}projects/{{project}}/locations/{{zone}}/instances/{{name}}",
    .id = "projects/{{project}}/locations/{{zone}}/instances/{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .timeouts = {6, 6, 6},
    .wait = {core::WaitKind::kRest, &core::kNethraOperations},
    .create_wait = {core::WaitKind::kRestWithResponse, &core::kNethraOperations},
    .import_patterns = kNethraInstanceImport,
};

}  // namespace provider::databases

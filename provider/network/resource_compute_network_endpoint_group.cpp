/*
 * Declares the zonal endpoint group to the resource engine through constant tables, without hooks.
 * Every settable field forces a new group, so the descriptor names no update form, and the
 * endpoints inside the group do not appear among its fields.
 */
#include "provider/network/resource_compute_network_endpoint_group.h"

#include "provider/network/network_rows.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"

namespace provider::network {

using namespace core;

namespace {

constexpr std::string_view kZonalEndpointTypes[] = {"KESH_VM_IP_PORT", ""};
// The zone is kept in the state as a full link, yet the URLs need its name, so code that reads the
// field must expect either form. The subnetwork is a regional reference of a zonal resource: its
// region follows from a configured zone, europe-west4-b giving europe-west4, and otherwise from
// the provider's region.
constexpr Field kNetworkEndpointGroupFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Validator(validateVELTName)},
    {.key = "description", .flags = kOptionalNew},
    {.key = "network_endpoint_type", .flags = kOptionalNew, .def = DefaultString("KESH_VM_IP_PORT"),
     .validate = OneOf(kZonalEndpointTypes)},
    {.key = "size", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "network", .flags = F::Required | F::ForceNew, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("networks"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "subnetwork", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("subnetworks"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "default_port", .kind = Kind::kInt, .flags = kOptionalNew},
    {.key = "zone", .flags = kOptionalNew | F::Computed, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("zones"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// "z1/g1" gives zone and name, and "g1" only the name.
constexpr std::string_view kNetworkEndpointGroupImport[] = {
    "projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/networkEndpointGroups/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// Both the zone and the name are part of the id, so groups of the same name in two zones stay
// distinct.
constexpr ResourceDescriptor kComputeNetworkEndpointGroup{
    .type = "zentara_compute_network_endpoint_group",
    .service = "Compute",
    .thing = "NetworkEndpointGroup",
    .fields = kNetworkEndpointGroupFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/networkEndpointGroups",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/networkEndpointGroups/{{name}}",
    .id = "projects/{{project}}/zones/{{zone}}/networkEndpointGroups/{{name}}",
    .wait = {WaitKind::kCompute},
    .import_patterns = kNetworkEndpointGroupImport,
};

}  // namespace provider::network

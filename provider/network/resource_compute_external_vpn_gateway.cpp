/*
 * Describes the external VPN gateway resource as constant tables, with no functions of its own.
 * The descriptor at the end ties together the field table, the URL templates, the Compute wait and
 * the import patterns. Every configurable field, nested ones included, is ForceNew and no update
 * form is set, so a changed value means a new gateway.
 */
#include "provider/network/resource_compute_external_vpn_gateway.h"

namespace provider::network {

using namespace core;

namespace {

// The empty string is in the list so that an empty redundancy_type passes OneOf.
constexpr std::string_view kRedundancyTypes[] = {"FOUR_IPS_REDUNDANCY", "SINGLE_IP_INTERNALLY_REDUNDANT",
                                                 "TWO_IPS_REDUNDANCY", ""};
// The interface number goes even when it is 0, the first interface.
constexpr Field kInterfaceFields[] = {
    {.key = "id", .kind = Kind::kInt, .flags = F::Optional | F::ForceNew | F::AlwaysSent},
    {.key = "ip_address", .flags = F::Optional | F::ForceNew},
};
constexpr Field kExternalVpnGatewayFields[] = {
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "redundancy_type", .flags = F::Optional | F::ForceNew, .validate = OneOf(kRedundancyTypes)},
    // The service leaves the number 0 out: interface 0 without an address
    // comes back as {}, which is still the interface configured.
    {.key = "interface", .kind = Kind::kList, .flags = F::Optional | F::ForceNew | F::Unordered, .api = "interfaces",
     .nested = kInterfaceFields, .flatten = {Flatten::Tag::kZeroFilled}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// The forms run from the full path to the bare name; "p1/gw1" gives project p1 and name gw1, while
// the last form carries no project.
constexpr std::string_view kExternalVpnGatewayImport[] = {
    "projects/(?P<project>[^/]+)/global/externalVpnGateways/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The extern declaration in the header gives this constant external linkage; a constexpr variable
// without it would be local to this file.
constexpr ResourceDescriptor kComputeExternalVpnGateway{
    .type = "zentara_compute_external_vpn_gateway",
    .service = "Compute",
    .thing = "ExternalVpnGateway",
    .fields = kExternalVpnGatewayFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/externalVpnGateways",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/externalVpnGateways/{{name}}",
    .id = "projects/{{project}}/global/externalVpnGateways/{{name}}",
    .wait = {WaitKind::kCompute},
    .import_patterns = kExternalVpnGatewayImport,
};

}  // namespace provider::network

/*
 * Constant tables describe the gateway to the shared resource engine: field rules, accepted import
 * forms and the descriptor that ties them to URLs. There are no hooks, and no update form is named
 * because every settable field forces a new gateway.
 */
#include "provider/network/resource_compute_ha_vpn_gateway.h"

#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"

namespace provider::network {

using namespace core;

namespace {

// Both members are marked Optional, but the list that nests them is OutputOnly, so their values
// come from the cloud's answer.
constexpr Field kVpnInterfaceFields[] = {
    {.key = "id", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "ip_address", .flags = F::Optional},
};
constexpr Field kHaVpnGatewayFields[] = {
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Validator(validateVELTName)},
    {.key = "network", .flags = F::Required | F::ForceNew, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("networks"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "vpn_interfaces", .kind = Kind::kList, .flags = F::OutputOnly, .nested = kVpnInterfaceFields},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew | F::KeepIfAbsent, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("regions"), .flatten = {Flatten::Tag::kName}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// Shorter forms leave parts out: "r1/gw1" gives region and name but no project, and "gw1" gives
// the name alone.
constexpr std::string_view kHaVpnGatewayImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/vpnGateways/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The header's extern declaration must come first: a namespace-scope constexpr object would
// otherwise have internal linkage and be invisible to other sources.
constexpr ResourceDescriptor kComputeHaVpnGateway{
    .type = "zentara_compute_ha_vpn_gateway",
    .service = "Compute",
    .thing = "HaVpnGateway",
    .fields = kHaVpnGatewayFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/vpnGateways",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/vpnGateways/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/vpnGateways/{{name}}",
    .wait = {WaitKind::kCompute},
    .import_patterns = kHaVpnGatewayImport,
};

}  // namespace provider::network

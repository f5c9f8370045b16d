/*
 * Describes the classic VPN gateway as data: a field table and a list of import patterns feed one
 * descriptor, which adds the URL templates. Each field that a configuration can set is marked
 * ForceNew, so the descriptor names no update form. Project, region and name fill the same path in
 * the read URL and in the id.
 */
#include "provider/network/resource_compute_vpn_gateway.h"

#include "provider/core/self_link_helpers.h"

namespace provider::network {

using namespace core;

namespace {

// The two references are compared alike but stored differently: the network as a link, the region
// as its bare name.
constexpr Field kVpnGatewayFields[] = {
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "gateway_id", .kind = Kind::kInt, .flags = F::OutputOnly, .api = "id"},
    {.key = "network", .flags = F::Required | F::ForceNew, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("networks"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew | F::KeepIfAbsent, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("regions"), .flatten = {Flatten::Tag::kName}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr std::string_view kVpnGatewayImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/targetVpnGateways/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The id fits the first import pattern, so an id taken from the state can be imported unchanged.
constexpr ResourceDescriptor kComputeVpnGateway{
    .type = "zentara_compute_vpn_gateway",
    .service = "Compute",
    .thing = "VpnGateway",
    .fields = kVpnGatewayFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/targetVpnGateways",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/targetVpnGateways/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/targetVpnGateways/{{name}}",
    .wait = {WaitKind::kCompute},
    .import_patterns = kVpnGatewayImport,
};

}  // namespace provider::network

/*
 * Describes a router's BGP peer to the engine as data: a field table, import patterns and a
 * descriptor that places the record in the router's bgpPeers list. The engine finds the entry by
 * name and writes it by patching the parent, so there are no request functions here. The one piece
 * of code turns the configured address ranges into the form the body needs.
 */
#include "provider/network/resource_compute_router_peer.h"

#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"

namespace provider::network {

using namespace core;
using nlohmann::json;

namespace {

// A range only when given; the description always, even when empty.
platform::Result<json> expandNestedComputeRouterBgpPeerAdvertisedIpRanges(const json& v, platform::vz::ResourceData&,
                                                                          const Config&) {
  json out = json::array();
  // An unset value still gives an array, and as the field is always sent, an update without ranges
  // empties the list in the cloud.
  if (!v.is_array()) return out;
  for (const json& item : v) {
    if (!item.is_object()) continue;
    json r = json::object();
    if (auto range = item.value("range", json(nullptr)); !isEmptyValue(range)) r["range"] = range;
    r["description"] = item.value("description", std::string());
    out.push_back(std::move(r));
  }
  return out;
}

constexpr std::string_view kPeerAdvertiseModes[] = {"DEFAULT", "CUSTOM"};

constexpr Field kPeerRangeFields[] = {
    {.key = "range", .flags = F::Required},
    {.key = "description", .flags = F::Optional},
};

// Of the fields a configuration can set, advertised_route_priority and advertised_ip_ranges are
// the ones without ForceNew; a change to another one replaces the peer. The name pattern admits 2
// to 63 characters. router and region fill the URL and stay out of the body.
constexpr Field kRouterPeerFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Regexp("^[a-z](?:[-a-z0-9]{0,61}[a-z0-9])$")},
    {.key = "interface", .flags = F::Required | F::ForceNew, .api = "interfaceName"},
    {.key = "ip_address", .flags = F::OutputOnly},
    {.key = "peer_ip_address", .flags = F::Required | F::ForceNew},
    {.key = "peer_asn", .kind = Kind::kInt, .flags = F::Required | F::ForceNew},
    {.key = "router", .flags = F::Required | F::ForceNew | F::UrlOnly, .suppress = compareSelfLinkOrResourceName},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly,
     .suppress = compareSelfLinkOrResourceName},
    // Never sent as 0.
    {.key = "advertised_route_priority", .kind = Kind::kInt, .flags = F::Optional | F::OmitEmpty},
    {.key = "advertise_mode", .flags = F::Optional | F::ForceNew, .def = DefaultString("DEFAULT"),
     .validate = OneOf(kPeerAdvertiseModes)},
    {.key = "advertised_groups", .kind = Kind::kList, .flags = F::Optional | F::ForceNew | F::AlwaysSent},
    {.key = "advertised_ip_ranges", .kind = Kind::kList, .flags = F::Optional | F::AlwaysSent,
     .nested = kPeerRangeFields, .expand = CustomExpand(expandNestedComputeRouterBgpPeerAdvertisedIpRanges)},
    {.key = "management_type", .flags = F::OutputOnly},
};
constexpr std::string_view kRouterPeerIdentity[] = {"name"};
// Ordered from the fullest form to the shortest; rt/peer1 has two parts, so it fits the last one.
constexpr std::string_view kRouterPeerImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/routers/(?P<router>[^/]+)/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<router>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<router>[^/]+)/(?P<name>[^/]+)",
    "(?P<router>[^/]+)/(?P<name>[^/]+)",
};

}  // namespace

// A PATCH carries the whole peer list, so two writers on one router could each drop the other's
// entry; the lock, router/r1/rt for example, makes them take turns.
constexpr ResourceDescriptor kComputeRouterBgpPeer{
    .type = "zentara_compute_router_peer",
    .service = "Compute",
    .thing = "RouterBgpPeer",
    .fields = kRouterPeerFields,
    .id = "projects/{{project}}/regions/{{region}}/routers/{{router}}/{{name}}",
    .update = UpdateForm::kWholeObject,
    .timeouts = {10, 10, 10},
    .wait = {WaitKind::kCompute},
    .lock = "router/{{region}}/{{router}}",
    .import_patterns = kRouterPeerImport,
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/routers/{{router}}",
               .list_key = "bgpPeers",
               .identity = kRouterPeerIdentity,
               .patch_parent = true},
};

}  // namespace provider::network

/*
 * Describes one endpoint of a global network endpoint group, which has no URL of its own. Create
 * and delete are POSTs to the group's attach and detach methods, with bodies shaped by the two
 * hooks. Reading goes through the group's list, where the endpoint is found by domain name,
 * address and port. Every field is ForceNew, so there is no update.
 */
#include "provider/network/resource_compute_global_network_endpoint.h"

#include <nlohmann/json.hpp>

#include "platform/vz/resource_data.h"
#include "provider/network/network_rows.h"
#include "provider/core/self_link_helpers.h"
#include "provider/network/resource_compute_network_endpoint.h"

namespace provider::network {

using namespace core;
using nlohmann::json;

namespace {

platform::Result<json> resourceComputeGlobalNetworkEndpointEncoder(platform::vz::ResourceData& d, const Config&,
                                                                   json body) {
  return wrapNetworkEndpointBody(d, "global_network_endpoint_group", std::move(body));
}

// The port always; the address and the domain name only when not empty.
platform::Result<std::optional<json>> resourceComputeGlobalNetworkEndpointDetachBody(platform::vz::ResourceData& d,
                                                                                     const Config&) {
  // A port that is not a number becomes 0, so the member is present whatever the resource data
  // holds.
  platform::vz::Value port = d.Get("port");
  json endpoint = {{"port", port.is_number() ? port.get<std::int64_t>() : 0}};
  // Each pair maps a field key to its API member; fqdn has the same name in both.
  for (auto [key, member] : {std::pair{"ip_address", "ipAddress"}, std::pair{"fqdn", "fqdn"}}) {
    platform::vz::Value v = d.Get(key);
    if (v.is_string() && !v.get<std::string>().empty()) endpoint[member] = v;
  }
  // Detach takes a list, so the single endpoint is wrapped in an array of one.
  return std::optional<json>(json{{"networkEndpoints", json::array({std::move(endpoint)})}});
}

// Declared once, on fqdn, the rule covers both fields: either may be left out, but not both.
constexpr std::string_view kAddressOrName[] = {"fqdn", "ip_address"};
constexpr Field kGlobalNetworkEndpointFields[] = {
    {.key = "port", .kind = Kind::kInt, .flags = F::Required | F::ForceNew},
    {.key = "ip_address", .flags = kOptionalNew},
    {.key = "fqdn", .flags = kOptionalNew, .at_least_one_of = kAddressOrName},
    {.key = "global_network_endpoint_group", .flags = F::Required | F::ForceNew | F::UrlOnly,
     .suppress = compareResourceNames},
};
// These three fields together pick the endpoint out of the list, since no single one need be
// unique within the group.
constexpr std::string_view kGlobalNetworkEndpointIdentity[] = {"fqdn", "ip_address", "port"};
// The shorter forms accept empty parts, as an id has one where the address or name is not set:
// "p/g//host/443" gives project p, group g, no address, fqdn host and port 443. The full path form
// needs an address.
constexpr std::string_view kGlobalNetworkEndpointImport[] = {
    "projects/(?P<project>[^/]+)/global/networkEndpointGroups/(?P<global_network_endpoint_group>[^/]+)/"
    "(?P<ip_address>[^/]+)/(?P<fqdn>[^/]*)/(?P<port>[^/]+)",
    "(?P<project>[^/]+)/(?P<global_network_endpoint_group>[^/]+)/(?P<ip_address>[^/]*)/(?P<fqdn>[^/]*)/"
    "(?P<port>[^/]*)",
    "(?P<global_network_endpoint_group>[^/]+)/(?P<ip_address>[^/]*)/(?P<fqdn>[^/]*)/(?P<port>[^/]*)",
};

constexpr Hooks kGlobalNetworkEndpointHooks{.encoder = resourceComputeGlobalNetworkEndpointEncoder,
                                            .delete_body = resourceComputeGlobalNetworkEndpointDetachBody};

// A macro because adjacent string literals join at compile time, which a named constant would not
// do; it is undefined again after the descriptor.
#define TV_GLOBAL_GROUP \
  "{{ComputeBasePath}}projects/{{project}}/global/networkEndpointGroups/{{global_network_endpoint_group}}"

}  // namespace

// The lock key holds project and group, so endpoints of one group share it and other groups are
// not held up. The update timeout is 0 because no update exists.
constexpr ResourceDescriptor kComputeGlobalNetworkEndpoint{
    .type = "zentara_compute_global_network_endpoint",
    .service = "Compute",
    .thing = "GlobalNetworkEndpoint",
    .fields = kGlobalNetworkEndpointFields,
    .create_url = TV_GLOBAL_GROUP "/attachNetworkEndpoints",
    .delete_url = TV_GLOBAL_GROUP "/detachNetworkEndpoints",
    .id = "{{project}}/{{global_network_endpoint_group}}/{{ip_address}}/{{fqdn}}/{{port}}",
    .delete_method = "POST",
    .timeouts = {.create = 6, .update = 0, .delete_ = 6},
    .wait = {WaitKind::kCompute},
    .lock = "networkEndpoint/{{project}}/{{global_network_endpoint_group}}",
    .import_patterns = kGlobalNetworkEndpointImport,
    .nested = {.parent_url = TV_GLOBAL_GROUP "/listNetworkEndpoints",
               .list_method = "POST",
               .list_key = "items",
               .identity = kGlobalNetworkEndpointIdentity,
               .wrapper = "networkEndpoint"},
    .create_reads_parent = true,
    .hooks = &kGlobalNetworkEndpointHooks,
};

#undef TV_GLOBAL_GROUP

}  // namespace provider::network

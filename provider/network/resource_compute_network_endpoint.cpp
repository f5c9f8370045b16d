/*
 * Manages a single endpoint that has no URL of its own and lives inside a zonal endpoint group.
 * Create and delete are POSTs to the group's attach and detach methods, and a read lists the group
 * and looks for the matching entry. The encoder and the detach hook build the same wrapped body
 * shape, and both reduce the instance to its bare name, so that what was attached can be detached.
 */
#include "provider/core/utils.h"
#include "provider/network/resource_compute_network_endpoint.h"

#include "platform/vz/resource_data.h"
#include "provider/core/self_link_helpers.h"

namespace provider::network {

using namespace core;
using nlohmann::json;

// "zones/z1/instances/vm1" gives "vm1" and "vm1" stays as it is; a text that ends in a slash gives
// an empty result.
std::string networkEndpointLastSegment(const std::string& v) {
  size_t slash = v.rfind('/');
  return slash == std::string::npos ? v : v.substr(slash + 1);
}

// Besides building the body this changes d, so it has to run before the group's name is used in a
// URL or the id. The body becomes {"networkEndpoints": [endpoint]}, a list of one.
platform::Result<json> wrapNetworkEndpointBody(platform::vz::ResourceData& d, std::string_view groupKey,
                                               json endpoint) {
  platform::vz::Value group = d.Get(groupKey);
  // A group that is not a string is left untouched.
  if (group.is_string()) (void)d.Set(groupKey, networkEndpointLastSegment(group.get<std::string>()));
  return json{{"networkEndpoints", json::array({std::move(endpoint)})}};
}

namespace {

using provider::core::Text;

// A value that is missing or not a number counts as 0, which the detach body then sends as the
// port.
std::int64_t Int(const platform::vz::ResourceData& d, std::string_view key) {
  platform::vz::Value v = d.Get(key);
  return v.is_number() ? v.get<std::int64_t>() : 0;
}

// The instance is always sent as its name.
platform::Result<json> expandNestedComputeNetworkEndpointInstance(const json& v, platform::vz::ResourceData&,
                                                                  const Config&) {
  // Values that are not text, null among them, pass through unchanged instead of failing in
  // get<std::string>().
  if (!v.is_string()) return v;
  return json(networkEndpointLastSegment(v.get<std::string>()));
}

json flattenNestedComputeNetworkEndpointInstance(const json& v, platform::vz::ResourceData&, const Config&) {
  if (!v.is_string()) return v;
  // Links read from the cloud are brought to their v1 form before they reach the state, so the API
  // version in the answer does not show up as a difference.
  return json(ConvertSelfLinkToV1(v.get<std::string>()));
}

// The incoming body holds just the endpoint's own members, since group and zone are UrlOnly; it
// becomes the one entry of the list.
platform::Result<json> resourceComputeNetworkEndpointEncoder(platform::vz::ResourceData& d, const Config&,
                                                             json body) {
  return wrapNetworkEndpointBody(d, "network_endpoint_group", std::move(body));
}

// The detach body names the endpoint in full, an empty member or a port of
// 0 included.
platform::Result<std::optional<json>> resourceComputeNetworkEndpointDetachBody(platform::vz::ResourceData& d,
                                                                               const Config&) {
  // Built from the state by hand rather than by the encoder. The instance may be stored as a link
  // or path there, so it is cut to the name that the attach request used.
  json endpoint = {{"instance", networkEndpointLastSegment(Text(d, "instance"))},
                   {"port", Int(d, "port")},
                   {"ipAddress", Text(d, "ip_address")}};
  return std::optional<json>(json{{"networkEndpoints", json::array({std::move(endpoint)})}});
}

constexpr std::uint32_t kNew = F::Required | F::ForceNew;
// Every field forces a new endpoint, as the API offers attach and detach but no change. The group
// and the zone are UrlOnly: they choose the URL and stay out of the body.
constexpr Field kNetworkEndpointFields[] = {
    {.key = "instance", .flags = kNew, .suppress = compareSelfLinkOrResourceName,
     .expand = CustomExpand(expandNestedComputeNetworkEndpointInstance),
     .flatten = CustomFlatten(flattenNestedComputeNetworkEndpointInstance)},
    {.key = "port", .kind = Kind::kInt, .flags = kNew},
    {.key = "ip_address", .flags = kNew},
    {.key = "network_endpoint_group", .flags = kNew | F::UrlOnly, .suppress = compareResourceNames},
    {.key = "zone", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly,
     .suppress = compareSelfLinkOrResourceName},
};
// All three are needed to find the entry in the list, because one instance can appear in a group
// with several addresses or ports.
constexpr std::string_view kNetworkEndpointIdentity[] = {"instance", "ip_address", "port"};
// The id carries the instance as configured, so an instance given by its
// path (from the project or the zone) or link comes first (the forms after
// it take one segment each).
constexpr std::string_view kNetworkEndpointImport[] = {
    "^(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<network_endpoint_group>[^/]+)/"
    "(?P<instance>(?:(?:https://[^/]+/compute/[^/]+/)?projects/[^/]+/)?zones/[^/]+/instances/[^/]+)/"
    "(?P<ip_address>[^/]+)/(?P<port>[^/]+)$",
    "projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/networkEndpointGroups/(?P<network_endpoint_group>[^/]+)/"
    "(?P<instance>[^/]+)/(?P<ip_address>[^/]+)/(?P<port>[^/]+)",
    "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<network_endpoint_group>[^/]+)/(?P<instance>[^/]+)/(?P<ip_address>[^/]+)/"
    "(?P<port>[^/]+)",
    "(?P<zone>[^/]+)/(?P<network_endpoint_group>[^/]+)/(?P<instance>[^/]+)/(?P<ip_address>[^/]+)/(?P<port>[^/]+)",
    "(?P<network_endpoint_group>[^/]+)/(?P<instance>[^/]+)/(?P<ip_address>[^/]+)/(?P<port>[^/]+)",
};

constexpr Hooks kNetworkEndpointHooks{.encoder = resourceComputeNetworkEndpointEncoder,
                                      .delete_body = resourceComputeNetworkEndpointDetachBody};

// A macro rather than a constant, because adjacent string literals are joined at compile time and
// a string_view could not be extended that way. It is undefined again after the descriptor.
#define TV_ZONAL_GROUP "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/networkEndpointGroups/{{network_endpoint_group}}"

}  // namespace

constexpr ResourceDescriptor kComputeNetworkEndpoint{
    .type = "zentara_compute_network_endpoint",
    .service = "Compute",
    .thing = "NetworkEndpoint",
    .fields = kNetworkEndpointFields,
    .create_url = TV_ZONAL_GROUP "/attachNetworkEndpoints",
    .delete_url = TV_ZONAL_GROUP "/detachNetworkEndpoints",
    .id = "{{project}}/{{zone}}/{{network_endpoint_group}}/{{instance}}/{{ip_address}}/{{port}}",
    .delete_method = "POST",
    .timeouts = {.create = 6, .update = 0, .delete_ = 6},
    .wait = {WaitKind::kCompute},
    .lock = "networkEndpoint/{{project}}/{{zone}}/{{network_endpoint_group}}",
    .import_patterns = kNetworkEndpointImport,
    .nested = {.parent_url = TV_ZONAL_GROUP "/listNetworkEndpoints",
               .list_method = "POST",
               .list_key = "items",
               .identity = kNetworkEndpointIdentity,
               .wrapper = "networkEndpoint"},
    .create_reads_parent = true,
    .hooks = &kNetworkEndpointHooks,
};

#undef TV_ZONAL_GROUP

}  // namespace provider::network

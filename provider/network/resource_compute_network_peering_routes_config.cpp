#include "provider/network/resource_compute_network_peering_routes_config.h"

#include <nlohmann/json.hpp>

#include "provider/core/self_link_helpers.h"

namespace provider::network {

using namespace core;
using nlohmann::json;

namespace {

// Both switches are always sent: the call needs them, and a switch turned
// off must reach the entry as false.
constexpr std::uint32_t kSwitch = F::Required | F::AlwaysSent;
constexpr Field kRoutesConfigFields[] = {
    // The network and the peering name the entry the settings belong to; a
    // change names another entry, so it replaces the resource.
    {.key = "network", .flags = F::Required | F::ForceNew | F::UrlOnly, .suppress = compareSelfLinkOrResourceName},
    {.key = "peering", .flags = F::Required | F::ForceNew | F::InUpdate, .api = "name"},
    {.key = "export_custom_routes", .kind = Kind::kBool, .flags = kSwitch},
    {.key = "import_custom_routes", .kind = Kind::kBool, .flags = kSwitch},
};
constexpr std::string_view kRoutesConfigIdentity[] = {"peering"};
constexpr std::string_view kRoutesConfigImport[] = {
    "projects/(?P<project>[^/]+)/global/networks/(?P<network>[^/]+)/networkPeerings/(?P<peering>[^/]+)",
    "(?P<project>[^/]+)/(?P<network>[^/]+)/(?P<peering>[^/]+)",
    "(?P<network>[^/]+)/(?P<peering>[^/]+)",
};

// The call takes the entry under "networkPeering".
platform::Result<json> resourceComputeNetworkPeeringRoutesConfigEncoder(platform::vz::ResourceData&, const Config&,
                                                                        json body) {
  return json{{"networkPeering", std::move(body)}};
}

constexpr Hooks kRoutesConfigHooks{.encoder = resourceComputeNetworkPeeringRoutesConfigEncoder};

}  // namespace

constexpr ResourceDescriptor kComputeNetworkPeeringRoutesConfig{
    .type = "zentara_compute_network_peering_routes_config",
    .service = "Compute",
    .thing = "NetworkPeeringRoutesConfig",
    .fields = kRoutesConfigFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/networks/{{network}}/updatePeering",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/networks/{{network}}",
    .update_url = "{{ComputeBasePath}}projects/{{project}}/global/networks/{{network}}/updatePeering",
    .id = "projects/{{project}}/global/networks/{{network}}/networkPeerings/{{peering}}",
    .create_method = "PATCH",
    .update = UpdateForm::kWholeObject,
    .update_uses_encoder = true,
    .timeouts = {6, 6, 6},
    .wait = {WaitKind::kCompute},
    .lock = "projects/{{project}}/global/networks/{{network}}/peerings",
    .import_patterns = kRoutesConfigImport,
    .undeletable = true,
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/global/networks/{{network}}",
               .list_key = "peerings",
               .identity = kRoutesConfigIdentity},
    .hooks = &kRoutesConfigHooks,
};

}  // namespace provider::network

/*
 * Describes the global network to the resource engine and, after a create, can strip the network
 * of its default internet routes. The descriptor's post_create hook leads to the removal function,
 * which reads its switch, project and name from the resource data, then lists matching routes and
 * deletes them one after another through the compute client. Only the routing mode is updated in
 * place.
 */
#include "provider/network/resource_compute_network.h"

#include "platform/format.h"
#include "platform/rest/pages.h"
#include "platform/vz/resource_data.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::network {

using namespace core;
using nlohmann::json;

namespace {

constexpr std::string_view kRoutingModes[] = {"REGIONAL", "GLOBAL", ""};
// The routing mode sits inside the routingConfig object of the API, hence its dotted path. The
// switch for deleting default routes is StateOnly: it is kept for the hook and is no part of the
// request body. As the hook runs only after a create, turning the switch on later removes no
// routes.
constexpr Field kNetworkFields[] = {
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "auto_create_subnetworks", .kind = Kind::kBool, .flags = F::Optional | F::ForceNew | F::AlwaysSent,
     .def = DefaultBool(true)},
    {.key = "routing_mode", .flags = F::Optional | F::Computed, .api = "routingConfig.routingMode",
     .validate = OneOf(kRoutingModes)},
    {.key = "gateway_ipv4", .flags = F::OutputOnly, .api = "gatewayIPv4"},
    {.key = "delete_default_routes_on_create", .kind = Kind::kBool, .flags = F::Optional | F::StateOnly,
     .def = DefaultBool(false)},
    {.key = "ipv4_range", .flags = F::Optional | F::Computed | F::StateOnly,
     .removed = "Legacy Networks are deprecated and you will no longer be able to create them using this field from "
                "Feb 1, 2020 onwards."},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// A field that should be changeable in place must be listed in a group; this one holds the routing
// mode and is sent as its own PATCH.
constexpr std::string_view kRoutingGroup[] = {"routing_mode"};
constexpr UpdateGroup kNetworkGroups[] = {{.fields = kRoutingGroup, .method = "PATCH"}};
constexpr std::string_view kNetworkImport[] = {
    "projects/(?P<project>[^/]+)/global/networks/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
// The function is defined further down; the header's declaration makes it usable here.
constexpr Hooks kNetworkHooks{.post_create = removeComputeNetworkDefaultRoutes};

}  // namespace

constexpr ResourceDescriptor kComputeNetwork{
    .type = "zentara_compute_network",
    .service = "Compute",
    .thing = "Network",
    .fields = kNetworkFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/networks",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/networks/{{name}}",
    .id = "projects/{{project}}/global/networks/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kNetworkGroups,
    .wait = {WaitKind::kCompute},
    .import_patterns = kNetworkImport,
    .hooks = &kNetworkHooks,
};

// Stops at the first error. Routes deleted before it stay deleted and the network itself remains,
// so a failure can leave the job half done.
platform::Status removeComputeNetworkDefaultRoutes(platform::vz::ResourceData& d, const Config& config) {
  // Compared with a JSON true, so a null or missing value also ends here, before any call is made.
  if (d.Get("delete_default_routes_on_create") != json(true)) return platform::Ok();
  if (!config.clientCompute) return platform::Fail("the provider's compute client is not configured");
  TV_TRY(std::string project, getProject(d, config));
  TV_TRY(std::string collection, replaceVars(d, &config, "{{ComputeBasePath}}projects/{{project}}/global/networks"));
  const std::string name = valueText(d.Get("name"));
  // For network n1 of project p the first part ends in projects/p/global/networks/n1. The second
  // part picks only routes for the whole IPv4 range, so routes to narrower ranges are left alone.
  const std::string filter =
      platform::Sprintf("(network=\"%s\") AND (destRange=\"0.0.0.0/0\")", collection + "/" + name);
  const OperationEnv env = RequestOperationEnvFor(config);
  // After deletions the first page holds only the routes still there, so
  // the listing starts again; a page that held none is followed to the next
  // one instead, or an empty page with a token would be listed for ever.
  // The listings are counted as pages of one list, so that one that never
  // ends is stopped at the page bound.
  std::string token;
  int listing = 0;
  // The page argument is ignored: the token to use is kept in the captured variable, because the
  // next listing may have to start over. The returned text only says whether to go on, and an
  // empty one ends the walk.
  return platform::rest::FollowPages(
      "the default routes of network " + name, [&](const std::string&) -> platform::Result<std::string> {
        logPrintf("[DEBUG] Getting routes for network %q with filter '%q'", name, filter);
        platform::rest::CallArgs args{.path = {{"project", project}}, .query = {{"filter", filter}}};
        if (!token.empty()) args.query.emplace("pageToken", token);
        auto page = config.clientCompute->Call(config.context, "routes.list", args);
        if (!page) return platform::Fail(platform::Errorf("Error listing routes in proj: %w", page.error()));
        // value() covers a page without items, as when no route matches; the check after it covers
        // items that are present but null or of another type.
        json items = page->is_object() ? page->value("items", json::array()) : json::array();
        if (!items.is_array()) items = json::array();
        logPrintf("[DEBUG] Found %d routes rules in %q network", items.size(), name);
        for (const json& route : items) {
          const std::string routeName = route.is_object() ? route.value("name", "") : "";
          // The call only starts an operation. Waiting for it before the next route means that a
          // new listing does not meet routes whose deletion is still running.
          auto op = config.clientCompute->Call(config.context, "routes.delete",
                                               {.path = {{"project", project}, {"route", routeName}}});
          if (!op) return platform::Fail(platform::Errorf("Error deleting route: %w", op.error()));
          TV_TRY_STATUS(computeOperationWaitTime(env, config.clientCompute->rest(), *op, project, "Deleting Route", 4));
        }
        // A page without a token is the last one, so the walk ends even if that page held routes:
        // they were deleted just above.
        const std::string next = nextPageToken(*page);
        if (next.empty()) return std::string();
        // Say a page has two routes and token "t": both are deleted and the token is cleared, so
        // the listing restarts. If the page is empty but has token "t", the next call asks for
        // page "t".
        token = items.empty() ? next : "";
        // The counter gives a different, non-empty text each time ("1", "2", ...), even when the
        // listing restarts from the first page.
        return std::to_string(++listing);
      });
}

}  // namespace provider::network

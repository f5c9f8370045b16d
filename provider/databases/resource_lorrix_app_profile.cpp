/*
 * Describes the app profile to the shared engine: field tables, import patterns, a mask table and
 * a descriptor with the URL templates, plus hooks that adjust the request. Both encoders reduce
 * `instance` to its short id in the resource data, the value the URL templates use; the create
 * encoder then adds the routing switch to the body. That switch is a boolean in the configuration
 * and an object in the API, so an expand and flatten pair converts it.
 */
#include "provider/databases/resource_lorrix_app_profile.h"

#include "platform/vz/resource_data.h"
#include "provider/core/self_link_helpers.h"

namespace provider::databases {

namespace {

using core::F;
using core::Field;
using core::Kind;
using nlohmann::json;
using platform::Result;
using platform::vz::ResourceData;

// On: the empty object that asks for routing to any cluster; off: nothing.
Result<json> expandLorrixAppProfileMultiClusterRoutingUseAny(const json& v, ResourceData&, const core::Config&) {
  // Whatever is not a true boolean, an unset null included, falls through to null, which stands
  // for no member.
  if (v.is_boolean() && v.get<bool>()) return json::object();
  return json(nullptr);
}

// Presence alone decides: `{}` is not null and gives true, while a profile routed to a single
// cluster has no such member and reads as false.
json flattenLorrixAppProfileMultiClusterRoutingUseAny(const json& v, ResourceData&, const core::Config&) {
  return !v.is_null();
}

// The instance is addressed by its id, whatever form it was given in.
Result<json> resourceLorrixAppProfileUpdateEncoder(ResourceData& d, const core::Config&, json body) {
  const json instance = d.Get("instance");
  // The URL templates substitute `instance`, so the id is written back: `projects/p/instances/i`
  // becomes `i`, where the full name would repeat the `projects/p/instances/` prefix in the path.
  // A value that is not a string is left as it is, and a failed write ends the encoding.
  if (instance.is_string()) TV_TRY_STATUS(d.Set("instance", core::GetResourceNameFromSelfLink(instance.get<std::string>())));
  return body;
}

// The create body also carries the routing switch as its empty object,
// which the body rule leaves out for being empty.
Result<json> resourceLorrixAppProfileEncoder(ResourceData& d, const core::Config& config, json body) {
  // Going through the update encoder gives creates the same short instance id.
  TV_TRY(body, resourceLorrixAppProfileUpdateEncoder(d, config, std::move(body)));
  TV_TRY(json any, expandLorrixAppProfileMultiClusterRoutingUseAny(d.Get("multi_cluster_routing_use_any"), d, config));
  // Null means the switch is off or unset; the body then stays as it was, as for a profile with
  // `single_cluster_routing`.
  if (any.is_object()) body["multiClusterRoutingUseAny"] = std::move(any);
  return body;
}

// Both routing fields point at this list, so a configuration with neither or both fails the plan.
constexpr std::string_view kRouting[] = {"single_cluster_routing", "multi_cluster_routing_use_any"};
constexpr Field kSingleClusterRoutingFields[] = {
    {.key = "cluster_id",
     .flags = F::Required | F::ForceNew,
     .description = "The cluster that every request of the profile goes to."},
    {.key = "allow_transactional_writes",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew,
     .description = "Whether the profile's requests may make conditional and read-modify-write changes of a row."},
};
// The flags decide where a value travels: `UrlOnly` ids go in the URL and not in the body, and
// `StateOnly` keeps `ignore_warnings` out of the body although the update and delete URLs quote
// it. `description` and `ignore_warnings` are the two inputs without ForceNew; changing another
// one replaces the profile.
constexpr Field kAppProfileFields[] = {
    {.key = "app_profile_id",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The profile's id within its instance."},
    {.key = "instance",
     .flags = F::Optional | F::ForceNew | F::UrlOnly,
     .suppress = core::compareResourceNames,
     .description = "The instance of the profile: its id or its full name.",
     .reference = core::ProjectReference("instances")},
    {.key = "name",
     .flags = F::OutputOnly | F::Identity,
     .description = "The profile's full name: projects/<project>/instances/<instance>/appProfiles/<id>."},
    {.key = "description", .flags = F::Optional, .description = "What the profile is used for."},
    {.key = "ignore_warnings",
     .kind = Kind::kBool,
     .flags = F::Optional | F::StateOnly,
     .def = core::DefaultBool(false),
     .description = "Whether updates and deletes of the profile go ahead despite the service's warnings."},
    {.key = "multi_cluster_routing_use_any",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew,
     .expand = core::CustomExpand(expandLorrixAppProfileMultiClusterRoutingUseAny),
     .flatten = core::CustomFlatten(flattenLorrixAppProfileMultiClusterRoutingUseAny),
     .exactly_one_of = kRouting,
     .description = "Whether requests go to the nearest available cluster of the instance, failing over to "
                    "another when one is unavailable."},
    {.key = "single_cluster_routing",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kSingleClusterRoutingFields,
     .max_items = 1,
     .exactly_one_of = kRouting,
     .description = "Routes every request of the profile to one cluster."},
};
// `ignore_warnings` has no row here, so changing it alone still sends a PATCH, but with an empty
// `updateMask`.
constexpr core::MaskRow kAppProfileMask[] = {{"description", "description"}};
// `[^/]+` cannot cross a slash, so the forms differ by segment count: six, three and two. The
// last, as in `i/ap`, names no project, yet the id is still built in full.
constexpr std::string_view kAppProfileImport[] = {
    "projects/(?P<project>[^/]+)/instances/(?P<instance>[^/]+)/appProfiles/(?P<app_profile_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<instance>[^/]+)/(?P<app_profile_id>[^/]+)",
    "(?P<instance>[^/]+)/(?P<app_profile_id>[^/]+)"};
constexpr core::Hooks kAppProfileHooks{.encoder = resourceLorrixAppProfileEncoder,
                                       .update_encoder = resourceLorrixAppProfileUpdateEncoder};

}  // namespace

// `create_reads_parent` makes the plan fetch the instance, so a move to a missing one is refused
// while the live profile still exists.
constexpr core::ResourceDescriptor kLorrixAppProfile{
    .type = "zentara_lorrix_app_profile",
    .service = "Lorrix",
    .thing = "AppProfile",
    .fields = kAppProfileFields,
    .create_url =
        "{{LorrixBasePath}}projects/{{project}}/instances/{{instance}}/appProfiles?appProfileId={{app_profile_id}}",
    .read_url = "{{LorrixBasePath}}projects/{{project}}/instances/{{instance}}/appProfiles/{{app_profile_id}}",
    .update_url = "{{LorrixBasePath}}projects/{{project}}/instances/{{instance}}/appProfiles/{{app_profile_id}}"
                  "?ignoreWarnings={{ignore_warnings}}",
    .delete_url = "{{LorrixBasePath}}projects/{{project}}/instances/{{instance}}/appProfiles/{{app_profile_id}}"
                  "?ignoreWarnings={{ignore_warnings}}",
    .id = "projects/{{project}}/instances/{{instance}}/appProfiles/{{app_profile_id}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .mask_table = kAppProfileMask,
    .import_patterns = kAppProfileImport,
    .create_reads_parent = true,
    .hooks = &kAppProfileHooks,
};

}  // namespace provider::databases

/*
 * Describes the zonal target instance as data for the shared engine, with one hand-written step,
 * the expansion of the instance reference. A create expands the instance to a full link, and a
 * read brings instance and zone back as links; a comparison of links and names then keeps a
 * configured "vm1" from looking changed. No update is described, because a change to a
 * configurable field replaces the object.
 */
#include "provider/lb_global/resource_compute_target_instance.h"

#include <nlohmann/json.hpp>

#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"

namespace provider::lb_global {

using namespace core;
using nlohmann::json;

namespace {

constexpr std::uint32_t kTargetInstanceOptionalNew = F::Optional | F::ForceNew;
constexpr std::string_view kTargetInstanceNatPolicies[] = {"NO_NAT", ""};
constexpr Field kTargetInstanceFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "description", .flags = kTargetInstanceOptionalNew},
    {.key = "instance", .flags = F::Required | F::ForceNew, .suppress = compareSelfLinkOrResourceName,
     .expand = CustomExpand(expandComputeTargetInstanceInstance), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "nat_policy", .flags = kTargetInstanceOptionalNew, .def = DefaultString("NO_NAT"),
     .validate = OneOf(kTargetInstanceNatPolicies)},
    // In the body as "projects/P/global/zones/Z"; the URLs take its last
    // segment, else the provider's zone.
    {.key = "zone", .flags = kTargetInstanceOptionalNew | F::Computed, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("zones"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// With two segments the first is the zone, not the project: "us-a/ti" is read as zone "us-a" and
// name "ti", and the project comes from the provider.
constexpr std::string_view kTargetInstanceImport[] = {
    "projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/targetInstances/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
// The function below passes this field to ExpandField in place of the table's own "instance",
// whose custom expander is that same function and would be called again.
constexpr Field kTargetInstanceLink{.key = "instance", .expand = LinkExpand()};

}  // namespace

constexpr ResourceDescriptor kComputeTargetInstance{
    .type = "zentara_compute_target_instance",
    .service = "Compute",
    .thing = "TargetInstance",
    .fields = kTargetInstanceFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/targetInstances",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/targetInstances/{{name}}",
    .id = "projects/{{project}}/zones/{{zone}}/targetInstances/{{name}}",
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .wait = {WaitKind::kCompute},
    .import_patterns = kTargetInstanceImport,
};

platform::Result<json> expandComputeTargetInstanceInstance(const json& v, platform::vz::ResourceData& d,
                                                           const Config& config) {
  std::string_view name = v.is_string() ? v.get_ref<const std::string&>() : std::string_view();
  // Only the view is shortened; v stays whole for the link expander. A value that is not a string
  // gives an empty view, which skips the branch below.
  if (name.starts_with("instances/")) name.remove_prefix(std::string_view("instances/").size());
  // The link expander would put a bare name below the region, a link that
  // names no instance: it is an instance of the target instance's zone.
  if (!name.empty() && name.find('/') == std::string_view::npos) {
    // Fails when no zone can be found. The name is added after the placeholders are filled: "vm1"
    // in zone us-a of p1 gives the base path and "projects/p1/zones/us-a/instances/vm1".
    TV_TRY(std::string prefix,
           replaceVars(d, &config, "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/instances/"));
    return json(prefix + std::string(name));
  }
  return ExpandField(kTargetInstanceLink, v, d, config);
}

}  // namespace provider::lb_global

/*
 * Describes the zonal autoscaler as a constant table for a generic engine: its fields, URL
 * templates, id and import forms. The one function here expands the target field, turning a
 * reference to a group manager into a full link. The templates and import patterns refer to fields
 * by key, so renaming project, zone or name means changing them together.
 */
#include "provider/instances/resource_compute_autoscaler.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/field_helpers.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"
#include "provider/instances/autoscaling_policy_fields.h"

namespace provider::instances {

using core::F;
using core::Field;
using core::Flatten;
using core::Kind;

platform::Result<core::DescValue> expandComputeAutoscalerTarget(const core::DescValue& v, platform::vz::ResourceData& d,
                                                                const core::Config& config) {
  // An empty target, or one that is not text, stays empty and never reaches the parser.
  if (!v.is_string() || v.get<std::string>().empty()) return core::DescValue("");
  auto parsed = core::parseZonalFieldValue("instanceGroupManagers", v.get<std::string>(), "project", "zone", d, config,
                                           true);
  if (!parsed) return platform::Fail(platform::Sprintf("Invalid value for target: %s", parsed.error()));
  const std::string relative = parsed->RelativeLink();
  if (relative.empty()) return core::DescValue("");
  // The base path and the relative link are joined without a separator, so "compute/v1/" must
  // bring its own slash before "projects/p/zones/z/instanceGroupManagers/g".
  TV_TRY(std::string link, core::replaceVars(d, &config, "{{ComputeBasePath}}" + relative));
  return core::DescValue(link);
}

namespace {

constexpr Field kAutoscalerFields[] = {
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = core::Validator(core::validateVELTName)},
    {.key = "description", .flags = F::Optional},
    {.key = "autoscaling_policy", .kind = Kind::kList, .flags = F::Required, .nested = autoscaling::kPolicyFields,
     .max_items = 1},
    {.key = "target", .flags = F::Required, .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::CustomExpand(expandComputeAutoscalerTarget), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "zone", .flags = F::Optional | F::Computed | F::ForceNew, .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::GlobalRef("zones"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// The forms run from most parts to fewest: "z/a" gives zone and name, while "a" leaves project and
// zone to the defaults.
constexpr std::string_view kAutoscalerImport[] = {
    "projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/autoscalers/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<zone>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// A constexpr object has internal linkage by default; the extern declaration in the included
// header is what lets other files link to this one.
constexpr core::ResourceDescriptor kComputeAutoscaler{
    .type = "zentara_compute_autoscaler",
    .service = "Compute",
    .thing = "Autoscaler",
    .fields = kAutoscalerFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/autoscalers",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/autoscalers/{{name}}",
    .update_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/autoscalers?autoscaler={{name}}",
    .id = "projects/{{project}}/zones/{{zone}}/autoscalers/{{name}}",
    .update_method = "PUT",
    .update = core::UpdateForm::kWholeObject,
    .timeouts = {4, 4, 4},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kAutoscalerImport,
};

}  // namespace provider::instances

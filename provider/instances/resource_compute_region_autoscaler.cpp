/*
 * Describes the regional autoscaler resource as constant data, with no handler functions of its
 * own. The field table gives each attribute's flags and conversions, the import patterns list the
 * accepted id forms, and the descriptor ties both to the URLs for create, read and update.
 * Placeholders such as {{region}} and {{name}} match field keys, so renaming a key means changing
 * the URLs, the id and the import patterns with it.
 */
#include "provider/instances/resource_compute_region_autoscaler.h"

#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"
#include "provider/instances/autoscaling_policy_fields.h"

namespace provider::instances {

using core::F;
using core::Field;
using core::Flatten;
using core::Kind;

namespace {

constexpr Field kRegionAutoscalerFields[] = {
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = core::Validator(core::validateVELTName)},
    {.key = "description", .flags = F::Optional},
    {.key = "autoscaling_policy", .kind = Kind::kList, .flags = F::Required, .nested = autoscaling::kPolicyFields,
     .max_items = 1},
    // The API gives back a link, which a configured name matches.
    {.key = "target", .flags = F::Required, .suppress = core::compareSelfLinkOrResourceName},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew,
     .suppress = core::compareSelfLinkOrResourceName, .expand = core::GlobalRef("regions"),
     .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// Ordered from the most to the least specific form. A group stops at a slash, so "us-east1/web"
// splits into region "us-east1" and name "web".
constexpr std::string_view kRegionAutoscalerImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/autoscalers/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The header's extern declaration gives this constexpr object external linkage; without that
// include it would be local to this file.
constexpr core::ResourceDescriptor kComputeRegionAutoscaler{
    .type = "zentara_compute_region_autoscaler",
    .service = "Compute",
    .thing = "RegionAutoscaler",
    .fields = kRegionAutoscalerFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/autoscalers",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/autoscalers/{{name}}",
    .update_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/autoscalers?autoscaler={{name}}",
    .id = "projects/{{project}}/regions/{{region}}/autoscalers/{{name}}",
    .update_method = "PUT",
    .update = core::UpdateForm::kWholeObject,
    .timeouts = {4, 4, 4},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kRegionAutoscalerImport,
};

}  // namespace provider::instances

/*
 * Describes a Hadrin autoscaling policy as nested constant tables that the shared resource engine
 * interprets. The top table refers to one table for each block: primary workers, secondary workers
 * and the algorithm, which in turn holds the YARN settings. The descriptor creates a policy by a
 * POST to the collection and changes it by a PUT of the whole policy. It waits for no operation,
 * so a create is followed directly by the read.
 */
#include "provider/analytics/resource_hadrin_autoscaling_policy.h"

namespace provider::analytics {

namespace {

using core::F;
using core::Field;
using core::Kind;

// Only max_instances must be written; the defaults fill in the rest before the request. A block
// with max_instances 5 is sent as maxInstances 5, minInstances 2 and weight 1.
constexpr Field kHadrinAutoscalingPolicyWorkerFields[] = {
    {.key = "max_instances", .kind = Kind::kInt, .flags = F::Required, .description = "The most primary workers."},
    {.key = "min_instances",
     .kind = Kind::kInt,
     .flags = F::Optional,
     .def = core::DefaultInt(2),
     .description = "The fewest primary workers: from 2 up to max_instances."},
    {.key = "weight",
     .kind = Kind::kInt,
     .flags = F::Optional,
     .def = core::DefaultInt(1),
     .description = "The group's weight when workers are shared between the primary and secondary groups."},
};

// Full paths of the three secondary keys, with index 0 because the block is a list of at most one
// item. Each secondary field refers to this list, so a field added to that table belongs here too,
// or a block that sets it alone would be refused.
constexpr std::string_view kHadrinAutoscalingPolicySecondaryKeys[] = {
    "secondary_worker_config.0.min_instances", "secondary_worker_config.0.max_instances",
    "secondary_worker_config.0.weight"};

// Unlike the primary group no key is required by itself, but an empty block is refused. The
// defaults do not count as set for this check: a block without keys fails although each of its
// fields has a default.
constexpr Field kHadrinAutoscalingPolicySecondaryFields[] = {
    {.key = "max_instances",
     .kind = Kind::kInt,
     .flags = F::Optional,
     .def = core::DefaultInt(0),
     .at_least_one_of = kHadrinAutoscalingPolicySecondaryKeys,
     .description = "The most secondary workers; without it clusters use none."},
    {.key = "min_instances",
     .kind = Kind::kInt,
     .flags = F::Optional,
     .def = core::DefaultInt(0),
     .at_least_one_of = kHadrinAutoscalingPolicySecondaryKeys,
     .description = "The fewest secondary workers: from 0 up to max_instances."},
    {.key = "weight",
     .kind = Kind::kInt,
     .flags = F::Optional,
     .def = core::DefaultInt(1),
     .at_least_one_of = kHadrinAutoscalingPolicySecondaryKeys,
     .description = "The group's weight when workers are shared between the primary and secondary groups."},
};

// Both factors are required and 0 is a meaningful value of each (0 turns
// removal off): they are always sent, so that the whole-policy PUT has them.
constexpr Field kHadrinAutoscalingPolicyYarnFields[] = {
    {.key = "graceful_decommission_timeout",
     .flags = F::Required,
     .description = "How long running jobs may take to finish before a worker is removed (0s to 1d)."},
    {.key = "scale_up_factor",
     .kind = Kind::kFloat,
     .flags = F::Required | F::AlwaysSent,
     .description = "The fraction of the average pending memory for which workers are added (0.0 to 1.0)."},
    {.key = "scale_down_factor",
     .kind = Kind::kFloat,
     .flags = F::Required | F::AlwaysSent,
     .description = "The fraction of the average available memory for which workers are removed; 0 removes none."},
    {.key = "scale_up_min_worker_fraction",
     .kind = Kind::kFloat,
     .flags = F::Optional,
     .def = core::DefaultFloat(0),
     .description = "The smallest scale-up, as a fraction of the cluster, that is acted on; 0 acts on any."},
    {.key = "scale_down_min_worker_fraction",
     .kind = Kind::kFloat,
     .flags = F::Optional,
     .def = core::DefaultFloat(0),
     .description = "The smallest scale-down, as a fraction of the cluster, that is acted on; 0 acts on any."},
};

// yarn_config is required inside an optional parent: basic_algorithm may be left out altogether,
// but one that sets just cooldown_period is refused while planning.
constexpr Field kHadrinAutoscalingPolicyAlgorithmFields[] = {
    {.key = "cooldown_period",
     .flags = F::Optional,
     .def = core::DefaultString("120s"),
     .description = "The time between scaling events, from the end of the last one (2m to 1d)."},
    {.key = "yarn_config",
     .kind = Kind::kList,
     .flags = F::Required,
     .nested = kHadrinAutoscalingPolicyYarnFields,
     .max_items = 1,
     .description = "Scaling by the memory YARN reports."},
};

// A new policy id is another policy: a PUT to the new id's URL would
// otherwise leave the old policy in place under the old id.
constexpr Field kHadrinAutoscalingPolicyFields[] = {
    {.key = "policy_id",
     .flags = F::Required | F::ForceNew | F::InUpdate,
     .api = "id",
     .description = "The policy's id: 3 to 50 letters, digits, _ and -, not starting or ending with _ or -."},
    {.key = "location",
     .flags = F::Optional | F::ForceNew | F::UrlOnly,
     .def = core::DefaultString("global"),
     .description = "The policy's location."},
    {.key = "name", .flags = F::OutputOnly | F::Identity, .description = "The policy's resource name."},
    {.key = "worker_config",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kHadrinAutoscalingPolicyWorkerFields,
     .max_items = 1,
     .description = "How the primary worker group scales."},
    {.key = "secondary_worker_config",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kHadrinAutoscalingPolicySecondaryFields,
     .max_items = 1,
     .description = "How the secondary worker group scales."},
    {.key = "basic_algorithm",
     .kind = Kind::kList,
     .flags = F::Optional,
     .nested = kHadrinAutoscalingPolicyAlgorithmFields,
     .max_items = 1,
     .description = "The basic scaling algorithm."},
};

// The longest form comes first. There is no pattern for a bare policy id, so the location has to
// be given even when it is the default: "global/pol", not "pol".
constexpr std::string_view kHadrinAutoscalingPolicyImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/autoscalingPolicies/(?P<policy_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<policy_id>[^/]+)",
    "(?P<location>[^/]+)/(?P<policy_id>[^/]+)",
};

}  // namespace

// The templates use the configuration key policy_id, while the body calls the same value "id". The
// InUpdate flag of that field keeps the id in the PUT body although it is also part of the URL. An
// unset location resolves to its default, so the create goes to locations/global. A changed
// location or policy id addresses another object, which is why both fields are ForceNew.
constexpr core::ResourceDescriptor kHadrinAutoscalingPolicy{
    .type = "zentara_hadrin_autoscaling_policy",
    .service = "Hadrin",
    .thing = "AutoscalingPolicy",
    .fields = kHadrinAutoscalingPolicyFields,
    .create_url = "{{HadrinBasePath}}projects/{{project}}/locations/{{location}}/autoscalingPolicies",
    .read_url = "{{HadrinBasePath}}projects/{{project}}/locations/{{location}}/autoscalingPolicies/{{policy_id}}",
    .id = "projects/{{project}}/locations/{{location}}/autoscalingPolicies/{{policy_id}}",
    .update_method = "PUT",
    .update = core::UpdateForm::kWholeObject,
    .wait = {core::WaitKind::kNone},
    .import_patterns = kHadrinAutoscalingPolicyImport,
};

}  // namespace provider::analytics

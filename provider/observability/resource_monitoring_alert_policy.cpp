/*
 * Describes the alert policy resource as constant tables and one descriptor over them; the engine
 * behind the descriptor does the requests and conversions. The tables nest from the top rows down
 * to conditions, the two kinds of condition, and the aggregation and trigger rows those share, so
 * an inner table must be defined before the one that refers to it. The one function here is the
 * decoder, reached through the hooks, which empties the removed labels field and hands the
 * response on unchanged.
 */
#include "provider/observability/resource_monitoring_alert_policy.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/retry_transport.h"

namespace provider::observability {

using namespace core;
using nlohmann::json;

namespace {

// The allowed values, in the validators' order.
constexpr std::string_view kAlertPolicyAligners[] = {
    "ALIGN_NONE",          "ALIGN_DELTA",         "ALIGN_RATE",          "ALIGN_INTERPOLATE",   "ALIGN_NEXT_OLDER",
    "ALIGN_MIN",           "ALIGN_MAX",           "ALIGN_MEAN",          "ALIGN_COUNT",         "ALIGN_SUM",
    "ALIGN_STDDEV",        "ALIGN_COUNT_TRUE",    "ALIGN_COUNT_FALSE",   "ALIGN_FRACTION_TRUE", "ALIGN_PERCENTILE_99",
    "ALIGN_PERCENTILE_95", "ALIGN_PERCENTILE_50", "ALIGN_PERCENTILE_05", "ALIGN_PERCENT_CHANGE", ""};
// The description of cross_series_reducer spells these values out by hand, so a value added here
// has to be added there too. Since one aggregation table serves the absent condition and both
// sides of a threshold ratio, the change reaches all three.
constexpr std::string_view kAlertPolicyReducers[] = {
    "REDUCE_NONE",          "REDUCE_MEAN",          "REDUCE_MIN",           "REDUCE_MAX",
    "REDUCE_SUM",           "REDUCE_STDDEV",        "REDUCE_COUNT",         "REDUCE_COUNT_TRUE",
    "REDUCE_COUNT_FALSE",   "REDUCE_FRACTION_TRUE", "REDUCE_PERCENTILE_99", "REDUCE_PERCENTILE_95",
    "REDUCE_PERCENTILE_50", "REDUCE_PERCENTILE_05", ""};
constexpr std::string_view kAlertPolicyCombiners[] = {"AND", "OR", "AND_WITH_MATCHING_RESOURCE"};
// The series stands on the left and threshold_value on the right: with COMPARISON_GT and a
// threshold of 0.9, a series at 0.95 meets the comparison and one at 0.9 does not.
constexpr std::string_view kAlertPolicyComparisons[] = {"COMPARISON_GT", "COMPARISON_GE", "COMPARISON_LT",
                                                        "COMPARISON_LE", "COMPARISON_EQ", "COMPARISON_NE"};

// One aggregation block and one trigger block serve every place they occur
// in: each converter family is the engine's block converter over these rows.
constexpr Field kAlertPolicyAggregationFields[] = {
    {.key = "alignment_period", .flags = F::Optional,
     .description = "How long each series is aligned over before it is reduced, a duration such as \"60s\"."},
    {.key = "per_series_aligner", .flags = F::Optional, .validate = OneOf(kAlertPolicyAligners),
     .description = "How the points of each series are brought into the alignment period. Possible values: "
                    "ALIGN_NONE, ALIGN_DELTA, ALIGN_RATE, ALIGN_INTERPOLATE, ALIGN_NEXT_OLDER, ALIGN_MIN, "
                    "ALIGN_MAX, ALIGN_MEAN, ALIGN_COUNT, ALIGN_SUM, ALIGN_STDDEV, ALIGN_COUNT_TRUE, "
                    "ALIGN_COUNT_FALSE, ALIGN_FRACTION_TRUE, ALIGN_PERCENTILE_99, ALIGN_PERCENTILE_95, "
                    "ALIGN_PERCENTILE_50, ALIGN_PERCENTILE_05, ALIGN_PERCENT_CHANGE"},
    {.key = "cross_series_reducer", .flags = F::Optional, .validate = OneOf(kAlertPolicyReducers),
     .description = "How the aligned series are combined into fewer. Possible values: REDUCE_NONE, REDUCE_MEAN, "
                    "REDUCE_MIN, REDUCE_MAX, REDUCE_SUM, REDUCE_STDDEV, REDUCE_COUNT, REDUCE_COUNT_TRUE, "
                    "REDUCE_COUNT_FALSE, REDUCE_FRACTION_TRUE, REDUCE_PERCENTILE_99, REDUCE_PERCENTILE_95, "
                    "REDUCE_PERCENTILE_50, REDUCE_PERCENTILE_05"},
    {.key = "group_by_fields", .kind = Kind::kList, .flags = F::Optional,
     .description = "The labels kept when the series are reduced; the others are dropped."},
};
// Both fields are optional and no rule ties them together here, so a block may hold either or
// both.
constexpr Field kAlertPolicyTriggerFields[] = {
    {.key = "count", .kind = Kind::kInt, .flags = F::Optional,
     .description = "The number of series that must fail the condition."},
    {.key = "percent", .kind = Kind::kFloat, .flags = F::Optional,
     .description = "The percentage of series that must fail the condition."},
};
// There is no value or comparison to give, since the lack of data is itself the failure. The
// aggregations list has no upper bound here, unlike trigger.
constexpr Field kAlertPolicyAbsentFields[] = {
    {.key = "aggregations", .kind = Kind::kList, .flags = F::Optional, .nested = kAlertPolicyAggregationFields,
     .description = "How the series are aligned and combined before they are checked."},
    {.key = "trigger", .kind = Kind::kList, .flags = F::Optional, .nested = kAlertPolicyTriggerFields,
     .max_items = 1, .description = "How many series must be absent for the condition to fail."},
    {.key = "duration", .flags = F::Required,
     .description = "How long a series must lack data before it counts as absent, a duration such as \"60s\"."},
    {.key = "filter", .flags = F::Optional, .description = "The series the condition watches."},
};
// With the denominator fields the compared value is a ratio: if filter selects failed requests and
// denominator_filter all of them, 5 failures in 100 give 0.05, which is what threshold_value is
// held against. Each side has its own aggregations over the same rows, so the two can be aligned
// differently.
constexpr Field kAlertPolicyThresholdFields[] = {
    {.key = "threshold_value", .kind = Kind::kFloat, .flags = F::Optional,
     .description = "The value the series is compared with."},
    {.key = "denominator_filter", .flags = F::Optional,
     .description = "The series divided into the filtered ones, for a ratio."},
    {.key = "denominator_aggregations", .kind = Kind::kList, .flags = F::Optional,
     .nested = kAlertPolicyAggregationFields,
     .description = "How the denominator's series are aligned and combined."},
    {.key = "duration", .flags = F::Required,
     .description = "How long the comparison must hold before the condition fails, a duration such as \"60s\"."},
    {.key = "comparison", .flags = F::Required, .validate = OneOf(kAlertPolicyComparisons),
     .description = "How the series is compared with the threshold. Possible values: COMPARISON_GT, "
                    "COMPARISON_GE, COMPARISON_LT, COMPARISON_LE, COMPARISON_EQ, COMPARISON_NE"},
    {.key = "trigger", .kind = Kind::kList, .flags = F::Optional, .nested = kAlertPolicyTriggerFields,
     .max_items = 1, .description = "How many series must fail the comparison for the condition to fail."},
    {.key = "aggregations", .kind = Kind::kList, .flags = F::Optional, .nested = kAlertPolicyAggregationFields,
     .description = "How the series are aligned and combined before they are compared."},
    {.key = "filter", .flags = F::Optional, .description = "The series the condition watches."},
};
// The block that is given decides the kind of the condition. Because stored names go by position,
// inserting a condition shifts them: with A and B stored as n0 and n1, the list X, A, B is sent
// with X under n0, A under n1 and B without a name.
constexpr Field kAlertPolicyConditionFields[] = {
    {.key = "condition_absent", .kind = Kind::kList, .flags = F::Optional, .nested = kAlertPolicyAbsentFields,
     .max_items = 1, .description = "A condition that fails when a series stops receiving data."},
    // The server names each condition; the stored name goes back with the
    // condition of its position on update, a new condition goes without.
    {.key = "name", .flags = F::Computed | F::InUpdate, .description = "The condition's name, given by the server."},
    {.key = "condition_threshold", .kind = Kind::kList, .flags = F::Optional, .nested = kAlertPolicyThresholdFields,
     .max_items = 1, .description = "A condition that compares a series, or a ratio of two, with a value."},
    {.key = "display_name", .flags = F::Required, .description = "The condition's name for people."},
};
constexpr Field kAlertPolicyCreationRecordFields[] = {
    {.key = "mutate_time", .flags = F::Computed, .description = "When the policy was changed."},
    {.key = "mutated_by", .flags = F::Computed, .description = "Who changed the policy."},
};
// Written as full paths with index 0, which fits because documentation allows a single block. Both
// fields point at this one list, so the rule is the same whichever of them it is checked from;
// renaming a field means changing its path here.
constexpr std::string_view kAlertPolicyDocumentationKeys[] = {"documentation.0.content", "documentation.0.mime_type"};
// A block with content alone is complete: mime_type then takes its default, "text/markdown".
constexpr Field kAlertPolicyDocumentationFields[] = {
    {.key = "content", .flags = F::Optional, .at_least_one_of = kAlertPolicyDocumentationKeys,
     .description = "The text sent with a notification."},
    {.key = "mime_type", .flags = F::Optional, .def = DefaultString("text/markdown"),
     .at_least_one_of = kAlertPolicyDocumentationKeys, .description = "The format of the content."},
};
// Rows in the update mask's order.
constexpr Field kAlertPolicyFields[] = {
    {.key = "name", .flags = F::OutputOnly | F::Identity, .description = "The policy's name, given by the server."},
    {.key = "display_name", .flags = F::Required, .description = "The policy's name for people."},
    {.key = "combiner", .flags = F::Required, .validate = OneOf(kAlertPolicyCombiners),
     .description = "How the results of the conditions are joined. Possible values: AND, OR, "
                    "AND_WITH_MATCHING_RESOURCE"},
    {.key = "creation_record", .kind = Kind::kList, .flags = F::OutputOnly,
     .nested = kAlertPolicyCreationRecordFields, .max_items = 1, .description = "When and by whom it was made."},
    // False is sent too: unset means the default, true.
    {.key = "enabled", .kind = Kind::kBool, .flags = F::Optional | F::AlwaysSent, .def = DefaultBool(true),
     .description = "Whether the policy is evaluated."},
    // A trigger of zeros and an aggregation of empty members send nothing
    // (or an empty object), which the answer lacks: they stay as the state
    // holds them.
    {.key = "conditions", .kind = Kind::kList, .flags = F::Required, .nested = kAlertPolicyConditionFields,
     .flatten = {Flatten::Tag::kZeroFilled}, .description = "The conditions whose results the combiner joins."},
    {.key = "notification_channels", .kind = Kind::kList, .flags = F::Optional,
     .description = "The channels notified when an incident opens or closes, by their names."},
    {.key = "user_labels", .kind = Kind::kMap, .flags = F::Optional,
     .description = "Labels of the user's own."},
    {.key = "documentation", .kind = Kind::kList, .flags = F::Optional, .nested = kAlertPolicyDocumentationFields,
     .max_items = 1, .description = "Text for the people who are notified."},
    {.key = "labels", .kind = Kind::kList, .flags = F::Optional | F::Computed | F::StateOnly,
     .removed = "labels is removed as it was never used. See user_labels for the correct field"},
};
// Neither part may hold a space but slashes are allowed, so "p projects/p/alertPolicies/7" gives
// project "p" and the whole path as the name. A text without a space cannot match the first
// pattern and is taken as the name alone.
constexpr std::string_view kAlertPolicyImport[] = {"(?P<project>[^ ]+) (?P<name>[^ ]+)", "(?P<name>[^ ]+)"};
constexpr RetryPredicateFn kAlertPolicyRetry[] = {isMonitoringRetryableError};
// The constant descriptor keeps this object's address, so it has to have static storage, as it
// does at namespace scope.
constexpr Hooks kAlertPolicyHooks{.decoder = resourceMonitoringAlertPolicyDecoder};

}  // namespace

// The service chooses the policy's name, a full path such as "projects/p/alertPolicies/7". Create
// can therefore only build its URL from the project, while read_url and id need the name, which
// server_name takes from the answer's "name" member into the field. The lock is per project:
// policies of project p share "alertPolicy/p", and those of another project use a different key.
constexpr ResourceDescriptor kMonitoringAlertPolicy{
    .type = "zentara_monitoring_alert_policy",
    .service = "Monitoring",
    .thing = "AlertPolicy",
    .fields = kAlertPolicyFields,
    .create_url = "{{MonitoringBasePath}}projects/{{project}}/alertPolicies",
    .read_url = "{{MonitoringBasePath}}{{name}}",
    .id = "{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .lock = "alertPolicy/{{project}}",
    .retry = kAlertPolicyRetry,
    .import_patterns = kAlertPolicyImport,
    .import_form = ImportForm::kKeepId,
    .server_name = {.member = "name", .field = "name"},
    .hooks = &kAlertPolicyHooks,
};

// Nothing in the response is read or altered; the hook exists for its effect on the state, where
// the computed labels field has no value coming from the service. If the empty list cannot be
// stored, the function returns the wrapped cause and the response goes no further.
platform::Result<std::optional<json>> resourceMonitoringAlertPolicyDecoder(platform::vz::ResourceData& d,
                                                                          const Config&, json response) {
  if (platform::Status st = d.Set("labels", json::array()); !st)
    return platform::Fail(platform::Errorf("Error ignoring Removed fields for AlertPolicy: %w", st.error()));
  // The response is this function's own parameter, so it can be moved out instead of copied; on
  // this path the optional always holds a value.
  return std::optional<json>(std::move(response));
}

}  // namespace provider::observability

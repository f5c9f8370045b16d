#include "provider/observability/resource_logging_metric.h"

#include <nlohmann/json.hpp>

namespace provider::observability {

using namespace core;
using nlohmann::json;

namespace {

constexpr std::string_view kMetricKinds[] = {"DELTA", "GAUGE", "CUMULATIVE"};
constexpr std::string_view kValueTypes[] = {"BOOL", "INT64", "DOUBLE", "STRING", "DISTRIBUTION", "MONEY"};
constexpr std::string_view kLabelValueTypes[] = {"BOOL", "INT64", "STRING", ""};

constexpr Field kLabelFields[] = {
    {.key = "key", .flags = F::Required},
    {.key = "description", .flags = F::Optional},
    {.key = "value_type", .flags = F::Optional, .def = DefaultString("STRING"), .validate = OneOf(kLabelValueTypes),
     .flatten = CustomFlatten(flattenLoggingMetricMetricDescriptorLabelsValueType)},
};
constexpr Field kDescriptorFields[] = {
    {.key = "metric_kind", .flags = F::Required, .validate = OneOf(kMetricKinds)},
    {.key = "value_type", .flags = F::Required, .validate = OneOf(kValueTypes)},
    {.key = "unit", .flags = F::Optional, .def = DefaultString("1")},
    {.key = "display_name", .flags = F::Optional},
    {.key = "labels", .kind = Kind::kSet, .flags = F::Optional, .nested = kLabelFields},
};

// Each bucket kind must hold one of its fields, and the options one kind.
constexpr std::string_view kBucketKinds[] = {"bucket_options.0.linear_buckets", "bucket_options.0.exponential_buckets",
                                             "bucket_options.0.explicit_buckets"};
constexpr std::string_view kLinear[] = {"bucket_options.0.linear_buckets.0.num_finite_buckets",
                                        "bucket_options.0.linear_buckets.0.width",
                                        "bucket_options.0.linear_buckets.0.offset"};
constexpr std::string_view kExponential[] = {"bucket_options.0.exponential_buckets.0.num_finite_buckets",
                                             "bucket_options.0.exponential_buckets.0.growth_factor",
                                             "bucket_options.0.exponential_buckets.0.scale"};
constexpr Field kLinearFields[] = {
    {.key = "num_finite_buckets", .kind = Kind::kInt, .flags = F::Optional, .at_least_one_of = kLinear},
    {.key = "width", .kind = Kind::kInt, .flags = F::Optional, .at_least_one_of = kLinear},
    {.key = "offset", .kind = Kind::kFloat, .flags = F::Optional, .at_least_one_of = kLinear},
};
constexpr Field kExponentialFields[] = {
    {.key = "num_finite_buckets", .kind = Kind::kInt, .flags = F::Optional, .at_least_one_of = kExponential},
    {.key = "growth_factor", .kind = Kind::kFloat, .flags = F::Optional, .at_least_one_of = kExponential},
    {.key = "scale", .kind = Kind::kFloat, .flags = F::Optional, .at_least_one_of = kExponential},
};
constexpr Field kExplicitFields[] = {
    {.key = "bounds", .kind = Kind::kList, .flags = F::Required, .elem = Kind::kFloat},
};
constexpr Field kBucketFields[] = {
    {.key = "linear_buckets", .kind = Kind::kList, .flags = F::Optional, .nested = kLinearFields, .max_items = 1,
     .at_least_one_of = kBucketKinds},
    {.key = "exponential_buckets", .kind = Kind::kList, .flags = F::Optional, .nested = kExponentialFields,
     .max_items = 1, .at_least_one_of = kBucketKinds},
    {.key = "explicit_buckets", .kind = Kind::kList, .flags = F::Optional, .nested = kExplicitFields,
     .max_items = 1, .at_least_one_of = kBucketKinds},
};

constexpr Field kMetricFields[] = {
    // A new name is a new metric: a PUT to the new name's URL would leave
    // the old metric in place.
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "description", .flags = F::Optional},
    {.key = "filter", .flags = F::Required},
    {.key = "metric_descriptor", .kind = Kind::kList, .flags = F::Required, .nested = kDescriptorFields,
     .max_items = 1},
    {.key = "label_extractors", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "value_extractor", .flags = F::Optional},
    {.key = "bucket_options", .kind = Kind::kList, .flags = F::Optional, .nested = kBucketFields, .max_items = 1},
};

constexpr std::string_view kMetricImport[] = {"(?P<project>[^ ]+) (?P<name>[^ ]+)", "(?P<name>[^ ]+)"};

}  // namespace

constexpr ResourceDescriptor kLoggingMetric{
    .type = "zentara_logging_metric",
    .service = "Logging",
    .thing = "Metric",
    .fields = kMetricFields,
    .create_url = "{{LoggingBasePath}}projects/{{project}}/metrics",
    .read_url = "{{LoggingBasePath}}projects/{{project}}/metrics/{{%name}}",
    .id = "{{name}}",
    .update_method = "PUT",
    .update = UpdateForm::kWholeObject,
    .lock = "customMetric/{{project}}",
    .import_patterns = kMetricImport,
    .import_form = ImportForm::kKeepId,
    .server_name = {.member = "name", .field = "name"},
};

std::span<const Field> loggingMetricMetricDescriptorLabelsSchema() { return kLabelFields; }

json flattenLoggingMetricMetricDescriptorLabelsValueType(const json& v, platform::vz::ResourceData&, const Config&) {
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return "STRING";
  return v;
}

}  // namespace provider::observability

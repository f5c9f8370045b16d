#include "provider/projects/resource_service_usage_consumer_quota_override.h"

#include "provider/core/common_operation.h"

namespace provider::projects {

namespace {

using core::F;
using core::Field;
using core::Kind;

constexpr Field kOverrideFields[] = {
    {.key = "service",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The service that the metrics belong to, e.g. 'compute.zentaraapis.com'."},
    {.key = "metric", .flags = F::Required | F::ForceNew | F::UrlOnly, .description = "The metric that should be limited."},
    {.key = "limit",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The limit on the metric, e.g. '/project/region'."},
    {.key = "override_value",
     .flags = F::Required,
     .description = "The overriding quota limit value. Can be any nonnegative integer, or -1 (unlimited quota)."},
    {.key = "dimensions",
     .kind = Kind::kMap,
     .flags = F::Optional | F::ForceNew,
     .description = "If this map is nonempty, then this override applies only to specific values for dimensions "
                    "defined in the limit unit."},
    {.key = "force",
     .kind = Kind::kBool,
     .flags = F::Optional | F::UrlOnly,
     .def = core::DefaultBool(false),
     .description = "If the new quota would decrease the existing quota by more than 10%, the request is "
                    "rejected.\nIf 'force' is 'true', that safety check is ignored.",
     .not_updated = "a switch of the create's safety check alone: the update sends no force parameter"},
    {.key = "name",
     .flags = F::OutputOnly | F::FromOperation,
     .flatten = {core::Flatten::Tag::kName},
     .description = "The server-generated name of the quota override."},
};
constexpr std::string_view kOverrideIdentity[] = {"name"};
constexpr std::string_view kOverrideImport[] = {
    "projects/(?P<project>[^/]+)/services/(?P<service>[^/]+)/consumerQuotaMetrics/(?P<metric>[^/]+)/limits/"
    "(?P<limit>[^/]+)/consumerOverrides/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<service>[^/]+)/(?P<metric>[^/]+)/(?P<limit>[^/]+)/(?P<name>[^/]+)",
    "(?P<service>[^/]+)/(?P<metric>[^/]+)/(?P<limit>[^/]+)/(?P<name>[^/]+)",
};

// A metric or limit whose name holds "/" is written with each slash as %2F,
// which the service takes as one segment.
#define TV_OVERRIDES \
  "{{ServiceUsageBasePath}}projects/{{project}}/services/{{service}}/consumerQuotaMetrics/{{~metric}}/limits/{{~limit}}/consumerOverrides/"

}  // namespace

// The create goes to the collection with the still-empty name; the finished
// operation answers with the override, or with the limit's overrides, of
// which the first is the new one.
constexpr core::ResourceDescriptor kServiceUsageConsumerQuotaOverride{
    .type = "zentara_service_usage_consumer_quota_override",
    .service = "ServiceUsage",
    .thing = "ConsumerQuotaOverride",
    .fields = kOverrideFields,
    .create_url = TV_OVERRIDES "{{name}}?force={{force}}",
    .update_url = TV_OVERRIDES "{{name}}",
    .delete_url = TV_OVERRIDES "{{name}}",
    .id = "projects/{{project}}/services/{{service}}/consumerQuotaMetrics/{{metric}}/limits/{{limit}}/"
          "consumerOverrides/{{name}}",
    .update = core::UpdateForm::kUpdatable,
    .wait = {core::WaitKind::kRest, &core::kServiceUsageOperations},
    .create_wait = {core::WaitKind::kRestWithResponse, &core::kServiceUsageOperations},
    .import_patterns = kOverrideImport,
    .nested = {.parent_url = TV_OVERRIDES,
               .list_key = "overrides",
               .identity = kOverrideIdentity,
               .match_last_segment = true},
};

#undef TV_OVERRIDES

}  // namespace provider::projects

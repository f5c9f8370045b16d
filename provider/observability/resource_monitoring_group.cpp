#include "provider/observability/resource_monitoring_group.h"

#include "provider/core/retry_transport.h"
#include "provider/core/self_link_helpers.h"

namespace provider::observability {

using namespace core;

namespace {

constexpr Field kGroupFields[] = {
    // A self link and the relative name of one parent are the same parent.
    {.key = "parent_name", .flags = F::Optional, .suppress = compareSelfLinkRelativePaths},
    {.key = "name", .flags = F::OutputOnly | F::Identity},
    {.key = "is_cluster", .kind = Kind::kBool, .flags = F::Optional},
    {.key = "display_name", .flags = F::Required},
    {.key = "filter", .flags = F::Required},
};
constexpr std::string_view kGroupImport[] = {"(?P<project>[^ ]+) (?P<name>[^ ]+)", "(?P<name>[^ ]+)"};
constexpr RetryPredicateFn kMonitoringRetry[] = {isMonitoringRetryableError};

}  // namespace

constexpr ResourceDescriptor kMonitoringGroup{
    .type = "zentara_monitoring_group",
    .service = "Monitoring",
    .thing = "Group",
    .fields = kGroupFields,
    .create_url = "{{MonitoringBasePath}}projects/{{project}}/groups",
    .read_url = "{{MonitoringBasePath}}{{name}}",
    .id = "{{name}}",
    .update_method = "PUT",
    .update = UpdateForm::kWholeObject,
    .lock = "tremlo/groups/{{project}}",
    .retry = kMonitoringRetry,
    .import_patterns = kGroupImport,
    .import_form = ImportForm::kKeepId,
    .server_name = {.member = "name", .field = "name"},
};

}  // namespace provider::observability

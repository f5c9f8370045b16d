#include "provider/observability/resource_monitoring_group.h"

#include <nlohmann/json.hpp>

#include "provider/core/retry_transport.h"
#include "provider/core/self_link_helpers.h"

namespace provider::observability {

using namespace core;

namespace {

// The service leaves a false `isCluster` out of its answers: absent is false,
// so a configured false plans nothing after a read.
nlohmann::json flattenMonitoringGroupIsCluster(const nlohmann::json& v, platform::vz::ResourceData&, const Config&) {
  return v.is_null() ? nlohmann::json(false) : v;
}

constexpr Field kGroupFields[] = {
    // A self link and the relative name of one parent are the same parent.
    {.key = "parent_name", .flags = F::Optional, .suppress = compareSelfLinkRelativePaths},
    {.key = "name", .flags = F::OutputOnly | F::Identity},
    {.key = "is_cluster", .kind = Kind::kBool, .flags = F::Optional,
     .flatten = CustomFlatten(flattenMonitoringGroupIsCluster)},
    {.key = "display_name", .flags = F::Required},
    {.key = "filter", .flags = F::Required},
};
constexpr std::string_view kGroupImport[] = {"(?P<project>[^ ]+) (?P<name>[^ ]+)", "(?P<name>[^ ]+)"};
constexpr RetryPredicateFn kMonitoringGroupRetry[] = {isMonitoringRetryableError};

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
    .retry = kMonitoringGroupRetry,
    .import_patterns = kGroupImport,
    .import_form = ImportForm::kKeepId,
    .server_name = {.member = "name", .field = "name"},
};

}  // namespace provider::observability

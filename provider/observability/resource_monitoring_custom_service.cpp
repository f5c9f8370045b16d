/*
 * Describes the custom service resource as constant tables, with one encoder that shapes its
 * bodies. The descriptor ties together the fields, URLs, retry rule and import patterns, and its
 * hooks point to the encoder, which serves creates and, through `update_uses_encoder`, updates
 * too.
 */
#include "provider/observability/resource_monitoring_custom_service.h"

#include <nlohmann/json.hpp>

#include "provider/core/retry_transport.h"

namespace provider::observability {

using namespace core;
using nlohmann::json;

namespace {

constexpr Field kTelemetryFields[] = {
    {.key = "resource_name", .flags = F::Optional},
};
constexpr Field kServiceFields[] = {
    {.key = "name", .flags = F::OutputOnly | F::Identity},
    {.key = "display_name", .flags = F::Optional},
    {.key = "telemetry", .kind = Kind::kList, .flags = F::Optional, .nested = kTelemetryFields, .max_items = 1},
    // Goes to the create URL alone (the encoder drops it from the body); the
    // read takes it from the name's last segment.
    {.key = "service_id", .flags = F::Optional | F::Computed | F::ForceNew, .api = "name",
     .validate = Regexp("^[a-z0-9\\-]+$"), .flatten = {Flatten::Tag::kName}},
};
// The first pattern needs a space, so "p projects/p/services/web" gives project and name, while
// "projects/p/services/web" fits the second alone.
constexpr std::string_view kServiceImport[] = {"(?P<project>[^ ]+) (?P<name>[^ ]+)", "(?P<name>[^ ]+)"};
constexpr RetryPredicateFn kMonitoringRetry[] = {isMonitoringRetryableError};
constexpr Hooks kServiceHooks{.encoder = resourceMonitoringServiceEncoder};

}  // namespace

constexpr ResourceDescriptor kMonitoringCustomService{
    .type = "zentara_monitoring_custom_service",
    .service = "Monitoring",
    .thing = "Service",
    .fields = kServiceFields,
    .create_url = "{{MonitoringBasePath}}projects/{{project}}/services?serviceId={{service_id}}",
    .read_url = "{{MonitoringBasePath}}{{name}}",
    .id = "{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .update_uses_encoder = true,
    .retry = kMonitoringRetry,
    .import_patterns = kServiceImport,
    .import_form = ImportForm::kKeepId,
    .hooks = &kServiceHooks,
};

platform::Result<json> resourceMonitoringServiceEncoder(platform::vz::ResourceData&, const Config&, json body) {
  if (!body.contains("custom")) body["custom"] = json::object();
  // `service_id` is mapped to the API member "name", so a configured "checkout" would otherwise
  // travel in the body as the service's name.
  body.erase("name");
  return body;
}

}  // namespace provider::observability

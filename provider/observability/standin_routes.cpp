// The stand-ins of the hand-written logging types and of the monitoring data
// sources that no resource type serves, for the provider driver.
#include <string>

#include "platform/constants.h"
#include "provider/core/engine_test_support.h"
#include "provider/core/standin_routes.h"
#include "provider/observability/logging_exclusion_billing_account.h"
#include "provider/observability/logging_exclusion_folder.h"
#include "provider/observability/logging_exclusion_organization.h"
#include "provider/observability/logging_exclusion_project.h"
#include "provider/observability/resource_monitoring_alert_policy.h"
#include "provider/observability/resource_monitoring_uptime_check_config.h"
#include "provider/observability/resource_logging_bucket_config.h"
#include "provider/observability/resource_logging_sink.h"
#include "provider/observability/resource_monitoring_custom_service.h"
#include "provider/observability/resource_monitoring_notification_channel.h"

namespace provider::observability {
namespace {

using core::DefaultPathOf;
using core::Standin;
using torvane_testing::fakecloud::ResourceRoute;

// A collection of one kind of parent ("folders") below the logging base:
// creates name the object by the body's "name", PATCH honours
// "updateMask".
ResourceRoute LoggingRoute(std::string_view collection, std::string_view leaf, std::string object_tail = "{name}") {
  const std::string base = DefaultPathOf("LoggingBasePath");
  const std::string below = base + std::string(collection) + "/{parent}/" + std::string(leaf);
  return ResourceRoute{.collection = below, .object = below + "/" + object_tail, .base = base};
}

// Sinks: the service answers with the writer identity, the shared one
// unless the create asked for one of the sink's own, which is new for every
// sink.
Standin SinkStandin(const LoggingSinkParent& p) {
  ResourceRoute r = LoggingRoute(p.collection, "sinks");
  r.default_rules = {{.member = "writerIdentity",
                      .value = "serviceAccount:sink-{n}@logging.zentaraserviceaccount.com",
                      .query = "uniqueWriterIdentity",
                      .query_equals = "true"}};
  r.defaults = {{"writerIdentity", std::string(platform::constants::LoggingSharedWriterIdentity)}};
  return {.routes = {r}};
}

// Bucket configs change the parent's buckets, which the service always
// has: the sweep seeds the bucket, and no create or delete reaches it.
Standin BucketStandin(const LoggingBucketConfigParent& p) {
  std::string_view collection = p.prefix;
  collection.remove_suffix(1);  // "folders/"
  return {.routes = {LoggingRoute(collection, "locations/{location}/buckets", "{bucket}")}};
}

const bool kLoggingStandins = [] {
  auto& registry = core::StandinRegistry();
  for (const LoggingSinkParent* p :
       {&billingAccountSinkParent(), &folderSinkParent(), &organizationSinkParent(), &projectSinkParent()})
    registry.emplace(std::string(p->type), [p] { return SinkStandin(*p); });
  for (const LoggingExclusionParent* p : {&kBillingAccountLoggingExclusion, &kOrganizationLoggingExclusion,
                                          &kFolderLoggingExclusion, &kProjectLoggingExclusion})
    registry.emplace(std::string(p->type),
                     [p] { return Standin{.routes = {LoggingRoute(p->collection, "exclusions")}}; });
  for (const LoggingBucketConfigParent* p : {&billingAccountBucketConfigParent(), &organizationBucketConfigParent(),
                                             &folderBucketConfigParent(), &projectBucketConfigParent()})
    registry.emplace(std::string(p->type), [p] { return BucketStandin(*p); });
  return true;
}();

// The addresses the uptime checkers call from: one list below the base.
const core::StandinRegistration kUptimeCheckIps{"data.zentara_monitoring_uptime_check_ips", [] {
  const std::string base = DefaultPathOf("MonitoringBasePath");
  return Standin{.routes = {ResourceRoute{.collection = base + "uptimeCheckIps",
                                          .object = base + "uptimeCheckIps/{name}",
                                          .base = base,
                                          .list_member = "uptimeCheckIps"}}};
}};

// Monitoring types whose service adds to what it is sent: the uptime
// check's port (80, or 443 with SSL, where an HTTP check names none), an
// alert policy's creation record and the names of its conditions, and the
// switch that a policy or a channel is on.
Standin Monitoring(const core::ResourceDescriptor& d) {
  return Standin{.routes = core::RoutesFor(d, DefaultPathOf("MonitoringBasePath"))};
}
const core::StandinRegistration kUptimeCheck{"zentara_monitoring_uptime_check_config", [] {
  Standin s = Monitoring(kMonitoringUptimeCheckConfig);
  for (ResourceRoute& r : s.routes)
    r.default_rules = {{.member = "httpCheck.port", .value = 443, .when = "httpCheck.useSsl", .equals = true},
                       {.member = "httpCheck.port", .value = 80, .when = "httpCheck"}};
  return s;
}};
const core::StandinRegistration kAlertPolicy{"zentara_monitoring_alert_policy", [] {
  Standin s = Monitoring(kMonitoringAlertPolicy);
  for (ResourceRoute& r : s.routes) {
    r.server_fields.push_back("creationRecord");
    r.element_names = {{"conditions", "conditions"}};
    r.defaults = {{"enabled", true}};
  }
  return s;
}};
// A channel or a policy written without `enabled` is on. A channel's
// update is the whole channel without a mask, which replaces it: the labels
// sent are the channel's labels.
const core::StandinRegistration kNotificationChannel{"zentara_monitoring_notification_channel", [] {
  Standin s = Monitoring(kMonitoringNotificationChannel);
  for (ResourceRoute& r : s.routes) {
    r.defaults = {{"enabled", true}};
    r.patch_replaces_object = true;
  }
  return s;
}};

// The lookups list the type's collection (with a filter, which the fake
// does not apply: the sweep seeds the one object that matches), whose answer
// holds the objects under the collection's own word.
// The lists answer what their filter keeps ('display_name="x" AND
// type="email"', 'ambrin.module_id="api"'), as the service does.
Standin ListedStandin(const core::ResourceDescriptor& d, const std::string& member) {
  Standin standin{.routes = core::RoutesFor(d, DefaultPathOf("MonitoringBasePath"))};
  for (ResourceRoute& r : standin.routes) {
    r.list_member = member;
    r.list_filter = "compute";
  }
  return standin;
}
const core::StandinRegistration kNotificationChannelLookup{
    "data.zentara_monitoring_notification_channel",
    [] { return ListedStandin(kMonitoringNotificationChannel, "notificationChannels"); }};
const core::StandinRegistration kAmbrinServiceLookup{
    "data.zentara_monitoring_ambrin_service", [] { return ListedStandin(kMonitoringCustomService, "services"); }};

}  // namespace
}  // namespace provider::observability

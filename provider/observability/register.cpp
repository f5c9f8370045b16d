// The logging and monitoring group's resource types.
#include "provider/observability/register.h"

#include "provider/observability/logging_exclusion_billing_account.h"
#include "provider/observability/logging_exclusion_folder.h"
#include "provider/observability/logging_exclusion_organization.h"
#include "provider/observability/logging_exclusion_project.h"
#include "provider/observability/resource_logging_bucket_config.h"
#include "provider/observability/resource_logging_exclusion.h"
#include "provider/observability/resource_logging_metric.h"
#include "provider/observability/resource_logging_sink.h"
#include "provider/observability/resource_monitoring_alert_policy.h"
#include "provider/observability/resource_monitoring_custom_service.h"
#include "provider/observability/resource_monitoring_group.h"
#include "provider/observability/resource_monitoring_notification_channel.h"
#include "provider/observability/resource_monitoring_slo.h"
#include "provider/observability/resource_monitoring_uptime_check_config.h"

namespace provider::observability {

// Types are added group by group, and the first failure returns at once, leaving the earlier ones
// in the registry that was passed in.
platform::Status RegisterResources(core::Registry& registry) {
  // Each factory captures the pointer p, not a copy of the parent, so the parents must outlive the
  // registry and its factories. The resource itself is built when the factory is called.
  for (const LoggingSinkParent* p :
       {&billingAccountSinkParent(), &folderSinkParent(), &organizationSinkParent(), &projectSinkParent()})
    TV_TRY_STATUS(registry.AddResource(p->type, [p] { return resourceLoggingSink(*p); }));
  // These parents are inline constexpr objects at namespace scope, so their addresses stay valid
  // for the whole program.
  for (const LoggingExclusionParent* p : {&kBillingAccountLoggingExclusion, &kOrganizationLoggingExclusion,
                                          &kFolderLoggingExclusion, &kProjectLoggingExclusion})
    TV_TRY_STATUS(registry.AddResource(p->type, [p] { return ResourceLoggingExclusion(*p); }));
  // These parents are function-local statics. Beyond the factory, the importer and the id function
  // of a built resource keep references to them, so a temporary parent would leave those dangling.
  for (const LoggingBucketConfigParent* p : {&billingAccountBucketConfigParent(), &organizationBucketConfigParent(),
                                             &folderBucketConfigParent(), &projectBucketConfigParent()})
    TV_TRY_STATUS(registry.AddResource(p->type, [p] { return ResourceLoggingBucketConfig(*p); }));
  // Descriptors are handed over directly, without a factory. Their order here matters to
  // register_test.cpp, which compares the registry's list in sequence.
  for (const core::ResourceDescriptor* d :
       {&kLoggingMetric, &kMonitoringNotificationChannel, &kMonitoringGroup, &kMonitoringCustomService,
        &kMonitoringAlertPolicy, &kMonitoringUptimeCheckConfig, &kMonitoringSlo})
    TV_TRY_STATUS(registry.AddGenerated(*d));
  return platform::Ok();
}

}  // namespace provider::observability

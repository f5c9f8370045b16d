// The DNS, build and scheduling group's resource types.
#include "provider/dns_build_scheduling/register.h"

#include "provider/core/provider_tables.h"
#include "provider/dns_build_scheduling/resource_artifact_registry_repository.h"
#include "provider/dns_build_scheduling/resource_cloud_scheduler_job.h"
#include "provider/dns_build_scheduling/resource_cloud_tasks_queue.h"
#include "provider/dns_build_scheduling/resource_cloudbuild_trigger.h"
#include "provider/dns_build_scheduling/resource_cloudiot_registry.h"
#include "provider/dns_build_scheduling/resource_dns_managed_zone.h"
#include "provider/dns_build_scheduling/resource_dns_policy.h"
#include "provider/dns_build_scheduling/resource_dns_record_set.h"
#include "provider/dns_build_scheduling/resource_yelund_agent.h"
#include "provider/dns_build_scheduling/resource_yelund_intent.h"

namespace provider::dns_build_scheduling {

// Each add hands a failure straight back to the caller, so a failed call leaves the types before
// it registered and the ones after it absent. The descriptors are listed in the order they are
// added here, which register_test.cpp compares exactly: a new or moved line changes the expected
// list there.
platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddGenerated(kDNSManagedZone));
  TV_TRY_STATUS(registry.AddGenerated(kDNSPolicy));
  TV_TRY_STATUS(registry.AddGenerated(kCloudBuildTrigger));
  TV_TRY_STATUS(registry.AddGenerated(kArtifactRegistryRepository));
  TV_TRY_STATUS(registry.AddGenerated(kCloudTasksQueue));
  TV_TRY_STATUS(registry.AddGenerated(kCloudSchedulerJob));
  TV_TRY_STATUS(registry.AddGenerated(kYelundAgent));
  TV_TRY_STATUS(registry.AddGenerated(kYelundIntent));
  // These last two types come as a name and a builder function, with no descriptor. They are
  // therefore missing from `Descriptors()` and appear only in the table that `ResourceMap` builds.
  TV_TRY_STATUS(registry.AddResource("zentara_cloudiot_registry", resourceCloudIoTRegistry));
  return registry.AddResource("zentara_dns_record_set", resourceDnsRecordSet);
}

}  // namespace provider::dns_build_scheduling

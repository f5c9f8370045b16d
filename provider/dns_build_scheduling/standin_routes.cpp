// The stand-ins of the group's hand-written types for the standalone fake
// cloud (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

#include "provider/core/engine_test_support.h"
#include "provider/dns_build_scheduling/resource_cloud_scheduler_job.h"
#include "provider/dns_build_scheduling/resource_cloud_tasks_queue.h"
#include "provider/dns_build_scheduling/resource_cloudbuild_trigger.h"
#include "provider/dns_build_scheduling/resource_dns_managed_zone.h"

namespace provider::dns_build_scheduling {
namespace {

using core::DefaultPathOf;
using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// Registries are named by the "id" member of the create's body and patched
// by update mask.
Standin CloudIotRegistries() {
  const std::string base = DefaultPathOf("CloudIoTBasePath");
  return Standin{.routes = {ResourceRoute{
                     .collection = base + "projects/{project}/locations/{location}/registries",
                     .object = base + "projects/{project}/locations/{location}/registries/{name}",
                     .name_member = "id",
                     .base = base,
                 }}};
}

// Record sets, changed by changes, in the zones the zone type makes (its
// routes are served too, at the path the store keeps the zones under).
Standin RecordSets() {
  return Standin{.routes = core::RoutesFor(kDNSManagedZone, DefaultPathOf("DNSBasePath")), .apis = {"dns"}};
}

// Queues: what a create leaves out of the rate limits and the retry policy
// the service chooses itself, and a new queue runs.
Standin TaskQueues() {
  Standin s{.routes = core::RoutesFor(kCloudTasksQueue, DefaultPathOf("CloudTasksBasePath"))};
  for (ResourceRoute& r : s.routes)
    r.default_rules = {{.member = "rateLimits.maxDispatchesPerSecond", .value = 500},
                       {.member = "rateLimits.maxConcurrentDispatches", .value = 1000},
                       {.member = "rateLimits.maxBurstSize", .value = 100},
                       {.member = "retryConfig.maxAttempts", .value = 100},
                       {.member = "retryConfig.minBackoff", .value = "0.100s"},
                       {.member = "retryConfig.maxBackoff", .value = "3600s"},
                       {.member = "retryConfig.maxDoublings", .value = 16},
                       {.member = "state", .value = "RUNNING"}};
  return s;
}

// Scheduler jobs: a retry policy gets the service's limits and waits for
// what it leaves out (no time limit, waits of 5 s to an hour, doubling five
// times); a job without one has none.
Standin SchedulerJobs() {
  Standin s{.routes = core::RoutesFor(kCloudSchedulerJob, DefaultPathOf("CloudSchedulerBasePath"))};
  for (ResourceRoute& r : s.routes)
    r.default_rules = {{.member = "retryConfig.maxRetryDuration", .value = "0s", .when = "retryConfig"},
                       {.member = "retryConfig.minBackoffDuration", .value = "5s", .when = "retryConfig"},
                       {.member = "retryConfig.maxBackoffDuration", .value = "3600s", .when = "retryConfig"},
                       {.member = "retryConfig.maxDoublings", .value = 5, .when = "retryConfig"}};
  return s;
}

// Triggers: an update is the whole trigger without a mask, which replaces
// the trigger (a repository block that now filters pushes holds no
// pull-request filter; a member left out is gone).
Standin BuildTriggers() {
  Standin s{.routes = core::RoutesFor(kCloudBuildTrigger, DefaultPathOf("CloudBuildBasePath"))};
  for (ResourceRoute& r : s.routes) r.patch_replaces_object = true;
  return s;
}

const StandinRegistration kStandins[] = {
    {"zentara_cloudbuild_trigger", BuildTriggers},
    {"zentara_cloudiot_registry", CloudIotRegistries},
    {"zentara_dns_record_set", RecordSets},
    {"zentara_cloud_tasks_queue", TaskQueues},
    {"zentara_cloud_scheduler_job", SchedulerJobs},
};

}  // namespace
}  // namespace provider::dns_build_scheduling

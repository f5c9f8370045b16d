// zentara_cloud_tasks_queue: a queue of the task-queue service in a project
// and location, with its routing override, dispatch rate limits and retry
// policy. The service answers every write with the queue itself. An update
// PATCHes the three setting blocks with a mask that names the changed ones;
// a change of the location, the name or the project replaces the queue.
#pragma once

#include <nlohmann/json.hpp>

#include "provider/core/resource_descriptor.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::dns_build_scheduling {

extern const core::ResourceDescriptor kCloudTasksQueue;

// The routing override as read: the service's `host`, and the service,
// version and instance of the prior state (the service's answers for those
// are not taken).
nlohmann::json flattenCloudTasksQueueAmbrinRoutingOverride(const nlohmann::json& v, platform::vz::ResourceData& d,
                                                           const core::Config& config);

}  // namespace provider::dns_build_scheduling

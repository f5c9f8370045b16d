// zentara_monitoring_group: a named filter over a project's monitored
// resources, optionally under a parent group. The server names the group;
// updates PUT the whole group; changes to the groups of one project take
// turns under "tremlo/groups/{{project}}", and the service's concurrent-edit
// conflicts are retried.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::observability {

extern const core::ResourceDescriptor kMonitoringGroup;

}  // namespace provider::observability

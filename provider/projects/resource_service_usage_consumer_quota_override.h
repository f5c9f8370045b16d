// The resource type zentara_service_usage_consumer_quota_override: a
// consumer override of one quota limit of a service's metric in a project.
// A generated type: the service names the override in the finished create
// operation and serves it only in the limit's list of overrides.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::projects {

extern const core::ResourceDescriptor kServiceUsageConsumerQuotaOverride;

}  // namespace provider::projects

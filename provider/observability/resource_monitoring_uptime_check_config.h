// zentara_monitoring_uptime_check_config: a periodic HTTP(S) or TCP probe of
// one monitored resource or of a monitoring group, run by the monitoring
// service from a set of regions. The server names the check; updates PATCH
// the changed fields under a mask, and a change of the period or of what is
// probed replaces the check. The probe's password is never taken from the
// service: the stored value is the configured one. No lock; concurrent-edit
// conflicts are retried.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::observability {

extern const core::ResourceDescriptor kMonitoringUptimeCheckConfig;

// `resource_group.group_id`: the text after the last "/" goes out, so a
// group's full name and its bare id send the same `groupId`; the read
// stores "projects/<project>/groups/<groupId>" ("" when the answer has
// none).
platform::Result<nlohmann::json> expandMonitoringUptimeCheckConfigResourceGroupGroupId(
    const nlohmann::json& v, platform::vz::ResourceData& d, const core::Config& config);
nlohmann::json flattenMonitoringUptimeCheckConfigResourceGroupGroupId(const nlohmann::json& v,
                                                                    platform::vz::ResourceData& d,
                                                                    const core::Config& config);

}  // namespace provider::observability

// zentara_monitoring_alert_policy: an alerting policy of a project: its
// conditions over metric series (a threshold block or an absence block,
// each with its aggregations and trigger), the combiner joining them, the
// channels to notify, user labels and documentation. The server names the
// policy and each condition; a condition's name goes back with it on every
// update. Changes to the policies of one project take turns under
// "alertPolicy/{{project}}"; concurrent-edit conflicts are retried.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::observability {

extern const core::ResourceDescriptor kMonitoringAlertPolicy;

// Empties the removed field `labels` (the state never keeps a value for it)
// and passes the answer on; a failed store gives "Error ignoring Removed
// fields for AlertPolicy: %s".
platform::Result<std::optional<nlohmann::json>> resourceMonitoringAlertPolicyDecoder(platform::vz::ResourceData& d,
                                                                                   const core::Config& config,
                                                                                   nlohmann::json response);

}  // namespace provider::observability

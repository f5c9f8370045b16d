// zentara_monitoring_slo: a service-level objective of a monitoring service:
// a goal over a rolling period (given in days, sent as a duration) or a
// calendar period, measured by a basic latency indicator (the API's nested
// `serviceLevelIndicator.basicSli`, spread over the block `basic_sli`). The
// objective's id is the user's `slo_id` or one the server makes; it travels
// only as the create URL's "serviceLevelObjectiveId". Changes to the
// objectives of one service take turns under
// "monitoring/project/{{project}}/service/{{service}}"; conflicts are not
// retried.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"
#include "platform/vz/types.h"
#include "provider/core/resource_descriptor.h"

namespace provider::observability {

extern const core::ResourceDescriptor kMonitoringSlo;

// "goal %f must be > 0 and <= 0.999" outside (0, 0.999].
platform::vz::Diagnostics validateMonitoringSloGoal(const nlohmann::json& v, const std::string& key);

// Days to the API's duration text: 7 gives "604800s", 0 gives "" (not
// sent); a value that is no integer fails with "unexpected value is not
// int: %v".
platform::Result<nlohmann::json> expandMonitoringSloRollingPeriodDays(const nlohmann::json& v,
                                                                    platform::vz::ResourceData& d,
                                                                    const core::Config& config);
// A duration text to whole days, truncated ("90000s" is 1); an absent,
// empty or unparsable text leaves the field unset.
nlohmann::json flattenMonitoringSloRollingPeriodDays(const nlohmann::json& v, platform::vz::ResourceData& d,
                                                   const core::Config& config);

// Takes the id out of the create body (it goes in the URL), as the custom
// service's encoder does.
platform::Result<nlohmann::json> resourceMonitoringSloEncoder(platform::vz::ResourceData& d,
                                                             const core::Config& config, nlohmann::json body);
// A read whose resource data has no `service` (after an import) takes it
// from the answer's name, the segment after "services/", so that the next
// plan does not replace the objective.
platform::Result<std::optional<nlohmann::json>> resourceMonitoringSloDecoder(platform::vz::ResourceData& d,
                                                                           const core::Config& config,
                                                                           nlohmann::json response);

}  // namespace provider::observability

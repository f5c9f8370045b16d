// The autoscaling policy block that the zonal and the regional autoscaler
// share: the lower bound of the group size is always sent, 0 included.
#pragma once

#include "platform/error.h"
#include "platform/vz/types.h"
#include "provider/core/resource_descriptor.h"

namespace provider::instances::autoscaling {

using core::F;
using core::Field;
using core::Kind;

inline constexpr std::string_view kMetricTypes[] = {"GAUGE", "DELTA_PER_SECOND", "DELTA_PER_MINUTE", ""};
inline constexpr Field kUtilizationFields[] = {
    {.key = "target", .kind = Kind::kFloat, .flags = F::Required, .api = "utilizationTarget"},
};
// A CPU target is a share of the group's CPU in (0, 1]: 0 is no target (it
// would be left out of the policy and the service's own target kept).
inline platform::vz::Diagnostics validateCpuTarget(const core::DescValue& v, const std::string& key) {
  if (!v.is_number() || v.get<double>() > 0) return {};
  platform::vz::Diagnostics out;
  out.errors.push_back(platform::Errorf("expected %s to be above 0, got %v", key, v.get<double>()));
  return out;
}
inline constexpr Field kCpuUtilizationFields[] = {
    {.key = "target", .kind = Kind::kFloat, .flags = F::Required, .api = "utilizationTarget",
     .validate = core::Validator(validateCpuTarget)},
};
inline constexpr Field kMetricFields[] = {
    {.key = "name", .flags = F::Required, .api = "metric"},
    {.key = "single_instance_assignment", .kind = Kind::kFloat, .flags = F::Optional},
    {.key = "target", .kind = Kind::kFloat, .flags = F::Optional, .api = "utilizationTarget"},
    {.key = "type", .flags = F::Optional, .api = "utilizationTargetType", .validate = core::OneOf(kMetricTypes)},
    {.key = "filter", .flags = F::Optional},
};
inline constexpr Field kPolicyFields[] = {
    {.key = "min_replicas", .kind = Kind::kInt, .flags = F::Required | F::AlwaysSent, .api = "minNumReplicas"},
    {.key = "max_replicas", .kind = Kind::kInt, .flags = F::Required, .api = "maxNumReplicas"},
    {.key = "cooldown_period", .kind = Kind::kInt, .flags = F::Optional, .api = "coolDownPeriodSec",
     .def = core::DefaultInt(60)},
    {.key = "cpu_utilization", .kind = Kind::kList, .flags = F::Optional | F::Computed, .nested = kCpuUtilizationFields,
     .max_items = 1},
    {.key = "metric", .kind = Kind::kList, .flags = F::Optional, .api = "customMetricUtilizations",
     .nested = kMetricFields},
    {.key = "load_balancing_utilization", .kind = Kind::kList, .flags = F::Optional, .nested = kUtilizationFields,
     .max_items = 1},
};

}  // namespace provider::instances::autoscaling

// The autoscaling policy block that the zonal and the regional autoscaler
// share: the lower bound of the group size is always sent, 0 included.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::instances::autoscaling {

using core::F;
using core::Field;
using core::Kind;

inline constexpr std::string_view kMetricTypes[] = {"GAUGE", "DELTA_PER_SECOND", "DELTA_PER_MINUTE", ""};
inline constexpr Field kUtilizationFields[] = {
    {.key = "target", .kind = Kind::kFloat, .flags = F::Required, .api = "utilizationTarget"},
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
    {.key = "cpu_utilization", .kind = Kind::kList, .flags = F::Optional | F::Computed, .nested = kUtilizationFields,
     .max_items = 1},
    {.key = "metric", .kind = Kind::kList, .flags = F::Optional, .api = "customMetricUtilizations",
     .nested = kMetricFields},
    {.key = "load_balancing_utilization", .kind = Kind::kList, .flags = F::Optional, .nested = kUtilizationFields,
     .max_items = 1},
};

}  // namespace provider::instances::autoscaling

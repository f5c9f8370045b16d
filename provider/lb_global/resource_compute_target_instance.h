// The target instance (zentara_compute_target_instance): a zonal object that
// names one virtual machine to take the traffic a forwarding rule sends it.
// Every configurable field replaces the object when it changes.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "provider/core/resource_descriptor.h"

namespace provider::lb_global {

extern const core::ResourceDescriptor kComputeTargetInstance;

// The instance as a full link: "https://..." as it is, "projects/..." under
// the compute base path, "regions/..." and "zones/..." under the project's;
// a bare name or "instances/<name>" names the instance in the target
// instance's own zone. Any other form takes the link expander's region
// prefix.
platform::Result<nlohmann::json> expandComputeTargetInstanceInstance(const nlohmann::json& v,
                                                                     platform::vz::ResourceData& d,
                                                                     const core::Config& config);

}  // namespace provider::lb_global

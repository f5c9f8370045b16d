// zentara_monitoring_custom_service: a service of the user's own in the
// monitoring API, to which service-level objectives attach. Its id is the
// user's `service_id` or one the server makes; it travels only as the
// create URL's "serviceId" query value. Every body is marked as a custom
// service; updates PATCH with a mask of the changed fields.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::observability {

// The monitoring-service data sources take their schema from this
// descriptor.
extern const core::ResourceDescriptor kMonitoringCustomService;

// Marks the body as a custom service ({"custom": {}} unless it holds one)
// and takes the id out of it.
platform::Result<nlohmann::json> resourceMonitoringServiceEncoder(platform::vz::ResourceData& d,
                                                                  const core::Config& config, nlohmann::json body);

}  // namespace provider::observability

// Monitoring objects found by a filtered list rather than by name: a
// notification channel (then read as the channel type reads it) and the
// monitoring service that stands for one ambrin module.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "provider/core/config.h"

namespace provider::datasources {

std::shared_ptr<platform::vz::Resource> dataSourceMonitoringNotificationChannel();
platform::Status dataSourceMonitoringNotificationChannelRead(platform::vz::ResourceData& d,
                                                             const platform::vz::Meta& meta);

// The step of one kind of monitoring service: fills its own fields from the
// listed service.
using monitoringServiceTypeStateSetter =
    std::function<platform::Status(const nlohmann::json& service, platform::vz::ResourceData& d,
                                   const core::Config& config)>;

// A monitoring-service data source: the kind's own fields, then the custom
// service's derived fields (which win on a shared name), and the read that
// lists the services matching `filter` (a template over the data source's
// fields).
std::shared_ptr<platform::vz::Resource> dataSourceMonitoringServiceType(platform::vz::SchemaMap typeSchema,
                                                                        std::string filter,
                                                                        monitoringServiceTypeStateSetter step);
platform::vz::CrudFunc dataSourceMonitoringServiceTypeReadFromList(std::string filter,
                                                                   monitoringServiceTypeStateSetter step);

std::shared_ptr<platform::vz::Resource> dataSourceMonitoringServiceAmbrin();
platform::Status dataSourceMonitoringServiceAmbrinRead(const nlohmann::json& service, platform::vz::ResourceData& d,
                                                       const core::Config& config);

}  // namespace provider::datasources

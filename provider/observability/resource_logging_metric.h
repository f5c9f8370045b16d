// zentara_logging_metric: a logs-based metric of a project, counting the
// log entries that match a filter or extracting a distribution from them.
// The metric is named by the client; its name may hold "/" and travels in
// URLs as one escaped segment. Updates PUT the whole metric; changes to the
// metrics of one project take turns under "customMetric/{{project}}".
#pragma once

#include <span>

#include <nlohmann/json_fwd.hpp>

#include "provider/core/resource_descriptor.h"

namespace provider::observability {

extern const core::ResourceDescriptor kLoggingMetric;

// The block of one descriptor label (key, description, value_type), over
// which the label set is hashed.
std::span<const core::Field> loggingMetricMetricDescriptorLabelsSchema();

// A label's value type as stored: the service leaves out the default, so an
// absent or empty value is "STRING".
nlohmann::json flattenLoggingMetricMetricDescriptorLabelsValueType(const nlohmann::json& v,
                                                                   platform::vz::ResourceData& d,
                                                                   const core::Config& config);

}  // namespace provider::observability

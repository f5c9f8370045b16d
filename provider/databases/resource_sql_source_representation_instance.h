// The resource type zentara_sql_source_representation_instance: an outside
// MySQL server registered with the sql service as the source of replicas.
// Create-only. The host and port travel as one text "hostPort" inside
// "onPremisesConfiguration": joined by the encoder, split by the decoder at
// the last ":" (an IPv6 host holds colons of its own).
#pragma once

#include <optional>

#include "platform/error.h"
#include "platform/vz/resource_data.h"
#include "provider/core/resource_descriptor.h"

namespace provider::databases {

extern const core::ResourceDescriptor kSqlSourceRepresentationInstance;

platform::Result<core::DescValue> resourceSQLSourceRepresentationInstanceEncoder(platform::vz::ResourceData& d,
                                                                                 const core::Config& config,
                                                                                 core::DescValue body);
platform::Result<std::optional<core::DescValue>> resourceSQLSourceRepresentationInstanceDecoder(
    platform::vz::ResourceData& d, const core::Config& config, core::DescValue res);

}  // namespace provider::databases

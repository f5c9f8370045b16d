// The resource type zentara_endpoints_service: one API service published
// through the service-management API. A create takes over a service that
// already exists under the name (else makes it); every create and update
// submits the configured service configuration (an OpenAPI document, or a
// gRPC configuration with its compiled descriptor set) and rolls it out to
// all traffic; the read shows the configuration the service reports.
//
// The id is the service name. Schema version 1; version 0 states carried
// the descriptor set unencoded in `protoc_output`.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::projects {

std::shared_ptr<platform::vz::Resource> resourceEndpointsService();

platform::Status resourceEndpointsServiceCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceEndpointsServiceRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceEndpointsServiceUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceEndpointsServiceDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Result<platform::vz::InstanceState> migrateEndpointsService(int version, platform::vz::InstanceState state,
                                                                      const platform::vz::Meta& meta);

// The configuration files to submit, in order (see the type's table).
platform::Result<nlohmann::json> expandEndpointServiceConfigSource(const platform::vz::ResourceData& d);
// The gRPC case: the service configuration, then the descriptor set.
nlohmann::json getEndpointServiceGRPCConfigSource(const std::string& serviceConfig, const std::string& protoOutput);
// The `apis` blocks of the configuration's APIs.
platform::vz::Value flattenServiceManagementAPIs(const nlohmann::json& apis);

}  // namespace provider::projects

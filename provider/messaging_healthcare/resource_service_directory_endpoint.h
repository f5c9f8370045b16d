// The service-directory endpoint: an address, a port and metadata of a
// service.
#pragma once

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kServiceDirectoryEndpoint;

// The import by full name (10 parts), project/location/namespace/service/
// endpoint (5) or the same without the project (4, the provider's).
platform::Status resourceServiceDirectoryEndpointImport(platform::vz::ResourceData& d, const core::Config& config);

}  // namespace provider::messaging_healthcare

// The service-directory service: a service in a namespace, with metadata
// for its clients.
#pragma once

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kServiceDirectoryService;

// The import by full name (8 parts), project/location/namespace/service
// (4) or location/namespace/service (3, the provider's project).
platform::Status resourceServiceDirectoryServiceImport(platform::vz::ResourceData& d, const core::Config& config);

}  // namespace provider::messaging_healthcare

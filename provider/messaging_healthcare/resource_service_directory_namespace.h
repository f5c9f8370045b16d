// The service-directory namespace: a named group of services in a project
// and location.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kServiceDirectoryNamespace;

}  // namespace provider::messaging_healthcare

// The resource type zentara_stavrum_connection: a connection of the Stavrum
// connection service to a managed SQL database, named by the service.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::analytics {

extern const core::ResourceDescriptor kStavrumConnection;

}  // namespace provider::analytics

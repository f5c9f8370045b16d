// The resource type zentara_vpc_access_connector: the bridge through which
// serverless workloads reach a private network (a network, an internal
// address range, a throughput band). A generated type without update: every
// configurable key makes a new connector.
#pragma once

#include <optional>

#include "provider/core/resource_descriptor.h"

namespace provider::hosting {

extern const core::ResourceDescriptor kVPCAccessConnector;

// Every answer: `self_link` takes the answer's full `name`, which becomes
// the configured short name. An answer without a text name is an error.
platform::Result<std::optional<core::DescValue>> resourceVPCAccessConnectorDecoder(platform::vz::ResourceData& d,
                                                                                   const core::Config& config,
                                                                                   core::DescValue response);

}  // namespace provider::hosting

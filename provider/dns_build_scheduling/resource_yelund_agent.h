// zentara_yelund_agent: the one conversational agent of a project in the
// Yelund service, at the fixed path "projects/{{project}}/agent"; the id is
// the project. Create and update send the same POST of the whole agent;
// nothing is waited for.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::dns_build_scheduling {

extern const core::ResourceDescriptor kYelundAgent;

// The update body: the fields a create would send, and each updatable field
// that the change emptied (a switch turned off, a threshold set to 0) at its
// empty value, since the POST keeps what its body lacks.
platform::Result<nlohmann::json> resourceYelundAgentUpdateEncoder(platform::vz::ResourceData& d,
                                                                  const core::Config& config, nlohmann::json body);

}  // namespace provider::dns_build_scheduling

// zentara_yelund_intent: one intent of a project's Yelund agent. The
// service names a new intent ("projects/P/agent/intents/ID"); that name is
// the id and addresses the intent in every later request. An update PATCHes
// the updatable fields without a mask; nothing is waited for.
#pragma once

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::dns_build_scheduling {

extern const core::ResourceDescriptor kYelundIntent;

// The import: the text is the intent's full name, whose second segment is
// the project ("Could not split project from name: %s" without a "/").
platform::Status resourceYelundIntentImport(platform::vz::ResourceData& d, const core::Config& config);

}  // namespace provider::dns_build_scheduling

// The resource type zentara_pubsub_topic: one topic of the messaging
// service, created by a PUT of its own URL and polled until the eventually
// consistent service can read it.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kPubsubTopic;

}  // namespace provider::messaging_healthcare

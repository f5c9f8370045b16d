// The resource type zentara_pubsub_subscription: one subscription of the
// messaging service to a topic, created by a PUT of its own URL and polled
// until the service can read it.
#pragma once

#include <string>

#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kPubsubSubscription;

// The expiration policy's durations compare after dropping leading zeros
// and, in a text with a fraction, the fraction's trailing zeros: "3.50s"
// equals "3.500s", "2678400.000s" does not equal "2678400s".
bool comparePubsubSubscriptionExpirationPolicy(const std::string& key, const std::string& old_value,
                                               const std::string& new_value,
                                               const platform::vz::ResourceDataAccess* d);

}  // namespace provider::messaging_healthcare

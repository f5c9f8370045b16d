// The messaging, healthcare and service-directory group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/messaging_healthcare/resource_pubsub_subscription.h"
#include "provider/messaging_healthcare/resource_pubsub_topic.h"

namespace provider::messaging_healthcare {

platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddGenerated(kPubsubTopic));
  TV_TRY_STATUS(registry.AddGenerated(kPubsubSubscription));
  return platform::Ok();
}

}  // namespace provider::messaging_healthcare

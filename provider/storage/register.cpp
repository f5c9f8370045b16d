// The object storage group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/storage/resource_storage_bucket.h"

namespace provider::storage {

platform::Status RegisterResources(core::Registry& registry) {
  return registry.AddResource("zentara_storage_bucket", resourceStorageBucket);
}

}  // namespace provider::storage

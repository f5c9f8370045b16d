// The object storage group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/storage/resource_storage_bucket.h"
#include "provider/storage/resource_storage_bucket_access_control.h"
#include "provider/storage/resource_storage_bucket_acl.h"
#include "provider/storage/resource_storage_bucket_object.h"
#include "provider/storage/resource_storage_hmac_key.h"
#include "provider/storage/resource_storage_notification.h"
#include "provider/storage/resource_storage_object_acl.h"
#include "provider/storage/resource_storage_transfer_job.h"

namespace provider::storage {

// Stops at the first registration that fails and returns its error; the types before it stay added
// and the ones after it are not tried. A new type needs its own line here, above the final return
// or in place of it.
platform::Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddResource("zentara_storage_bucket", resourceStorageBucket));
  TV_TRY_STATUS(registry.AddResource("zentara_storage_bucket_object", resourceStorageBucketObject));
  // The ACL operations are built by calling the function here, whereas AddResource is handed the
  // function itself.
  TV_TRY_STATUS(registry.AddWrittenOutOperations("zentara_storage_bucket_acl", storageBucketAclOperations()));
  TV_TRY_STATUS(
      registry.AddWrittenOutOperations("zentara_storage_default_object_acl", storageDefaultObjectAclOperations()));
  // These four types come from constants that describe them, so they have no resource function to
  // pass.
  TV_TRY_STATUS(registry.AddGenerated(kStorageBucketAccessControl));
  TV_TRY_STATUS(registry.AddGenerated(kStorageDefaultObjectAccessControl));
  TV_TRY_STATUS(registry.AddGenerated(kStorageObjectAccessControl));
  TV_TRY_STATUS(registry.AddGenerated(kStorageHmacKey));
  TV_TRY_STATUS(registry.AddResource("zentara_storage_notification", resourceStorageNotification));
  TV_TRY_STATUS(registry.AddResource("zentara_storage_transfer_job", resourceStorageTransferJob));
  // The last registration's status is the result of the whole function.
  return registry.AddResource("zentara_storage_object_acl", resourceStorageObjectAcl);
}

}  // namespace provider::storage

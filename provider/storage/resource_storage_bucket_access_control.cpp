/*
 * Defines the description of one grantee's entry in a bucket's access list as constant data. The
 * field rows, the import pattern and the gone table feed EntryDescriptor, which adds the settings
 * that the single-entry types share, such as the PUT update and the parent read.
 */
#include "provider/storage/resource_storage_bucket_access_control.h"

namespace provider::storage {
namespace {

using namespace accesscontrol;

constexpr std::string_view kStorageBucketAccessControlRoles[] = {"OWNER", "READER", "WRITER", ""};
constexpr Field kStorageBucketAccessControlFields[] = {
    AccessControlBucket(true),
    kAccessControlDomain,
    kAccessControlEmail,
    kAccessControlEntity,
    {.key = "role", .flags = F::Optional, .validate = core::OneOf(kStorageBucketAccessControlRoles),
     .description = "The access permission for the entity."},
};
// Neither part can hold a slash, and text after the second part does not stop a match:
// "photos/allUsers/extra" gives the bucket "photos" and the entity "allUsers".
constexpr std::string_view kStorageBucketAccessControlImport[] = {"(?P<bucket>[^/]+)/(?P<entity>[^/]+)"};
// A grantee the service no longer knows: the entry is gone.
constexpr core::GoneError kStorageBucketAccessControlGone[] = {{.code = 400, .text = "Unknown user email address"}};

}  // namespace

// The header's extern declaration gives this constexpr object external linkage; without that
// declaration it would be local to this translation unit.
constexpr core::ResourceDescriptor kStorageBucketAccessControl = EntryDescriptor({
    .type = "zentara_storage_bucket_access_control",
    .thing = "BucketAccessControl",
    .fields = kStorageBucketAccessControlFields,
    .list_url = "{{StorageBasePath}}b/{{%bucket}}/acl",
    .entry_url = "{{StorageBasePath}}b/{{%bucket}}/acl/{{%entity}}",
    .id = "{{bucket}}/{{entity}}",
    .lock = "storage/buckets/{{bucket}}",
    .import_pattern = kStorageBucketAccessControlImport,
    .read_gone = kStorageBucketAccessControlGone,
});

}  // namespace provider::storage

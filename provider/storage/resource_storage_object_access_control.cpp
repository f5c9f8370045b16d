#include "provider/storage/resource_storage_bucket_access_control.h"

namespace provider::storage {
namespace {

using namespace accesscontrol;

constexpr Field kStorageObjectAccessControlFields[] = {
    AccessControlBucket(true),
    kAccessControlDomain,
    kAccessControlEmail,
    kAccessControlEntity,
    kAccessControlEntityId,
    kAccessControlGeneration,
    {.key = "object", .flags = F::Required | F::ForceNew, .description = "The name of the object to apply the access control to."},
    kAccessControlProjectTeam,
    kAccessControlObjectRole,
};
constexpr std::string_view kStorageObjectAccessControlImport[] = {
    "(?P<bucket>[^/]+)/(?P<object>[^/]+)/(?P<entity>[^/]+)"};

}  // namespace

constexpr core::ResourceDescriptor kStorageObjectAccessControl = EntryDescriptor({
    .type = "zentara_storage_object_access_control",
    .thing = "ObjectAccessControl",
    .fields = kStorageObjectAccessControlFields,
    .list_url = "{{StorageBasePath}}b/{{%bucket}}/o/{{%object}}/acl",
    .entry_url = "{{StorageBasePath}}b/{{%bucket}}/o/{{%object}}/acl/{{%entity}}",
    .id = "{{bucket}}/{{object}}/{{entity}}",
    .lock = "storage/buckets/{{bucket}}/objects/{{object}}",
    .import_pattern = kStorageObjectAccessControlImport,
});

}  // namespace provider::storage

/*
 * Describes one entry of a bucket's default object access list as data alone: the field table, the
 * URL templates and the import pattern go to EntryDescriptor, and no operation is written here.
 */
#include "provider/storage/resource_storage_bucket_access_control.h"

namespace provider::storage {
namespace {

using namespace accesscontrol;

// The answer's bucket is not taken: the configured or imported name stays.
constexpr Field kStorageDefaultObjectAccessControlFields[] = {
    AccessControlBucket(false),
    kAccessControlDomain,
    kAccessControlEmail,
    kAccessControlEntity,
    kAccessControlEntityId,
    kAccessControlGeneration,
    {.key = "object", .flags = F::Optional | F::ForceNew, .description = "The name of the object, if applied to an object."},
    kAccessControlProjectTeam,
    kAccessControlObjectRole,
};
// "b1/allUsers" gives bucket b1 and entity allUsers, the same form as the id. Neither part may
// contain a slash.
constexpr std::string_view kStorageDefaultObjectAccessControlImport[] = {"(?P<bucket>[^/]+)/(?P<entity>[^/]+)"};

}  // namespace

// The lock template names the bucket and not the entity, so entries of one bucket share a key.
constexpr core::ResourceDescriptor kStorageDefaultObjectAccessControl = EntryDescriptor({
    .type = "zentara_storage_default_object_access_control",
    .thing = "DefaultObjectAccessControl",
    .fields = kStorageDefaultObjectAccessControlFields,
    .list_url = "{{StorageBasePath}}b/{{%bucket}}/defaultObjectAcl",
    .entry_url = "{{StorageBasePath}}b/{{%bucket}}/defaultObjectAcl/{{%entity}}",
    .id = "{{bucket}}/{{entity}}",
    .lock = "storage/buckets/{{bucket}}",
    .import_pattern = kStorageDefaultObjectAccessControlImport,
});

}  // namespace provider::storage

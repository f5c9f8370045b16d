// Whole access lists of a bucket: zentara_storage_bucket_acl (the bucket's
// own list, and the predefined lists it may apply) and
// zentara_storage_default_object_acl (the bucket's default object list,
// resource_storage_default_object_acl.cpp); and the role-entity pair, the
// "ROLE:entity" text in which every whole-list type holds an entry, with its
// parsing and the change computation between two lists of pairs.
//
// Both types' records are the provider core's (written_out_resources.cpp);
// this group gives their operations. Every write holds the keyed lock
// "storage/buckets/<bucket>" until its final read has ended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/types.h"
#include "provider/core/written_out_resources.h"

namespace provider::storage {

// One access-list entry.
struct RoleEntity {
  std::string Role;
  std::string Entity;
  bool operator==(const RoleEntity&) const = default;
};

// "ROLE:entity" with exactly one ":" (either side may be empty); otherwise
// "Error, each role entity pair must be formatted as ROLE:entity".
platform::Result<RoleEntity> getRoleEntityPair(std::string_view text);
// The pair of a text known to hold a ":": the first two pieces, the rest
// dropped (a text without one gives the whole text as the role).
RoleEntity getValidatedRoleEntityPair(std::string_view text);
// Element validator: one error "Role entity pairs must be formatted as
// 'ROLE:entity': %s" unless the text holds exactly one ":".
platform::vz::Diagnostics validateRoleEntityPair(const platform::vz::Value& value, const std::string& key);

struct RoleEntityChange {
  std::vector<RoleEntity> create, update, remove;
};
// The entries to insert, to change and to delete to go from `oldList` to
// `newList`; the owner entity is never touched. A new list that names one
// entity twice fails with "New state has duplicate Entity: %v".
platform::Result<RoleEntityChange> getRoleEntityChange(const std::vector<std::string>& oldList,
                                                       const std::vector<std::string>& newList,
                                                       const std::string& owner);

// zentara_storage_bucket_acl.
platform::Status resourceStorageBucketAclCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageBucketAclRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageBucketAclUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageBucketAclDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// Drops a planned change of `role_entity` that only reorders the entries or
// leaves out the project owners' "OWNER" entry.
platform::Status resourceStorageRoleEntityCustomizeDiff(platform::vz::ResourceDiff& d, const platform::vz::Meta& meta);
core::WrittenOutOperations storageBucketAclOperations();

// zentara_storage_default_object_acl.
platform::Status resourceStorageDefaultObjectAclCreateUpdate(platform::vz::ResourceData& d,
                                                             const platform::vz::Meta& meta);
platform::Status resourceStorageDefaultObjectAclRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageDefaultObjectAclDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
core::WrittenOutOperations storageDefaultObjectAclOperations();

// The texts of a list or set value, in order (non-text elements skipped).
std::vector<std::string> textsOf(const platform::vz::Value& v);

}  // namespace provider::storage

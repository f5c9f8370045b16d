// The single entries of the storage access lists: one grantee (the entity)
// and its role in the list of a bucket, in a bucket's default object list or
// in the list of one object. The three types are one description switched
// by data: the list and entry URLs, the id, the lock and the one import
// pattern. Names go into the URLs escaped (an object "a/b.txt" is one path
// segment); ids and lock keys keep them plain, an object's name whole
// whatever it holds. Writes to one bucket's lists,
// or to one object's, take the lock that the whole-list types take.
#pragma once

#include <span>
#include <string_view>

#include "provider/core/resource_descriptor.h"
#include "provider/core/self_link_helpers.h"

namespace provider::storage {

extern const core::ResourceDescriptor kStorageBucketAccessControl;
extern const core::ResourceDescriptor kStorageDefaultObjectAccessControl;
extern const core::ResourceDescriptor kStorageObjectAccessControl;

namespace accesscontrol {

using core::F;
using core::Field;
using core::Kind;

inline constexpr std::string_view kAccessControlObjectRoles[] = {"OWNER", "READER"};
inline constexpr std::string_view kAccessControlTeams[] = {"editors", "owners", "viewers", ""};
inline constexpr Field kAccessControlProjectTeamFields[] = {
    {.key = "project_number", .flags = F::Optional},
    {.key = "team", .flags = F::Optional, .validate = core::OneOf(kAccessControlTeams)},
};

// The rows every entry has: the bucket (a self link read back in its v1
// form, `read_bucket` false where the answer's bucket is not taken), the
// grantee, the role and what the service tells about the grantee.
constexpr Field AccessControlBucket(bool read_bucket) {
  return {.key = "bucket",
          .flags = F::Required | F::ForceNew | (read_bucket ? 0u : F::InputOnly),
          .suppress = core::compareSelfLinkOrResourceName,
          .flatten = {core::Flatten::Tag::kSelfLink},
          .description = "The name of the bucket."};
}
inline constexpr Field kAccessControlDomain{.key = "domain", .flags = F::OutputOnly, .description = "The domain associated with the entity."};
inline constexpr Field kAccessControlEmail{.key = "email", .flags = F::OutputOnly, .description = "The email address associated with the entity."};
inline constexpr Field kAccessControlEntity{.key = "entity", .flags = F::Required | F::ForceNew, .description = "The entity holding the permission."};
inline constexpr Field kAccessControlEntityId{.key = "entity_id", .flags = F::OutputOnly, .description = "The ID for the entity"};
inline constexpr Field kAccessControlGeneration{.key = "generation", .kind = Kind::kInt, .flags = F::OutputOnly,
                                   .description = "The content generation of the object, if applied to an object."};
inline constexpr Field kAccessControlProjectTeam{.key = "project_team", .kind = Kind::kList, .flags = F::OutputOnly,
                                    .nested = kAccessControlProjectTeamFields, .max_items = 1,
                                    .description = "The project team associated with the entity"};
inline constexpr Field kAccessControlObjectRole{.key = "role", .flags = F::Required, .validate = core::OneOf(kAccessControlObjectRoles),
                                   .description = "The access permission for the entity."};

// One entry type. `list` and `entry` are the URL templates below the
// storage base path.
struct EntryShape {
  std::string_view type;
  std::string_view thing;
  std::span<const Field> fields;
  std::string_view list_url;
  std::string_view entry_url;
  std::string_view id;
  std::string_view lock;
  std::span<const std::string_view> import_pattern;
  std::span<const core::GoneError> read_gone = {};
  core::ImportForm import_form = core::ImportForm::kRebuildId;
  const core::Hooks* hooks = nullptr;
};

// Create is a POST to the list, update a PUT of the whole entry to its URL
// (only the role changes in place: every other field replaces the entry),
// no operations, no project. The bucket (or object) the list belongs to is
// read at plan: the service refuses an entry of one it does not hold.
constexpr core::ResourceDescriptor EntryDescriptor(const EntryShape& s) {
  return {.type = s.type,
          .service = "Storage",
          .thing = s.thing,
          .fields = s.fields,
          .project = false,
          .create_url = s.list_url,
          .read_url = s.entry_url,
          .id = s.id,
          .update_method = "PUT",
          .update = core::UpdateForm::kWholeObject,
          .lock = s.lock,
          .import_patterns = s.import_pattern,
          .import_form = s.import_form,
          .read_gone = s.read_gone,
          .create_reads_parent = true,
          .hooks = s.hooks};
}

}  // namespace accesscontrol

}  // namespace provider::storage

// zentara_storage_object_acl: the whole access list of one object, either a
// predefined list applied to it or a set of "ROLE:entity" pairs that the
// type brings the object's entries to (inserting, changing and deleting
// single entries). The object's owner keeps its "OWNER" entry: the plan
// puts it back when the configuration leaves it out and refuses any other
// role for it. Every write holds the keyed lock
// "storage/buckets/<bucket>/objects/<object>" until its final read has ended.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/storage/resource_storage_bucket_acl.h"

namespace provider::storage {

std::shared_ptr<platform::vz::Resource> resourceStorageObjectAcl();

// Plan adjustment: reads the object's owner (a failing read leaves the plan
// as it is).
platform::Status resourceStorageObjectAclDiff(platform::vz::ResourceDiff& d, const platform::vz::Meta& meta);
platform::Status resourceStorageObjectAclCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageObjectAclRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageObjectAclUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceStorageObjectAclDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The object's entries as "ROLE:entity" texts, in the service's order.
platform::Result<std::vector<std::string>> getRoleEntitiesAsStringsFromApi(const core::Config& config,
                                                                           const std::string& bucket,
                                                                           const std::string& object);
// Inserts, then updates, then deletes single entries; the first failure
// ends the run.
platform::Status performStorageObjectRoleEntityOperations(const std::vector<RoleEntity>& create,
                                                          const std::vector<RoleEntity>& update,
                                                          const std::vector<RoleEntity>& remove,
                                                          const core::Config& config, const std::string& bucket,
                                                          const std::string& object);

}  // namespace provider::storage

// zentara_storage_default_object_acl: the bucket's default object access
// list (the bucket record's defaultObjectAcl), written whole with the
// bucket's metageneration as precondition.
#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/rest/record.h"
#include "provider/core/mutexkv.h"
#include "provider/core/request.h"
#include "provider/storage/resource_storage_bucket_acl.h"
#include "provider/storage/storage_acl_calls.h"
#include "provider/storage/storage_calls.h"
#include "provider/storage/storage_v1.h"

namespace provider::storage {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Value;

namespace {

// The precondition of a write of the bucket read as `record`.
Result<std::multimap<std::string, std::string>> metagenerationMatch(const nlohmann::json& record) {
  // A bucket read at metageneration 7 gives ifMetagenerationMatch=7, and the cloud refuses the
  // write with a 412 if the bucket has changed since. A record that does not decode stops the
  // operation before anything is written.
  TV_TRY(Bucket b, decodeAnswer<Bucket>(record, "buckets.get"));
  return std::multimap<std::string, std::string>{{"ifMetagenerationMatch", std::to_string(b.Metageneration)}};
}

}  // namespace

// Create and update are the same work, because the configured entries replace the whole list and
// are not compared with what the bucket held.
Status resourceStorageDefaultObjectAclCreateUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  nlohmann::json entries = nlohmann::json::array();
  for (const std::string& text : textsOf(d.Get("role_entity"))) {
    // "READER:allUsers" becomes role READER and entity allUsers.
    RoleEntity pair = getValidatedRoleEntityPair(text);
    entries.push_back(platform::rest::ToWire(ObjectAccessControl{.Entity = pair.Entity, .Role = pair.Role}));
  }
  TV_TRY(std::string key, core::replaceVars(d, s.config, "storage/buckets/{{bucket}}"));
  // Taken before the bucket is read and held until the function returns, so the read, the write
  // and the closing read form one unit for this key. The read function takes no lock itself, which
  // is why it can be called from here.
  core::MutexKVLock lock(core::mutexKV, key);

  Result<nlohmann::json> got = getBucket(s, bucket, false);
  if (!got) return Fail(Errorf("Error reading bucket %s: %w", bucket, got.error()));
  TV_TRY(auto query, metagenerationMatch(*got));
  if (!entries.empty()) {
    // The update is a PUT of the whole bucket, so the new list is put into a copy of the record
    // just read and the other members go back as they were.
    nlohmann::json record = *got;
    record["defaultObjectAcl"] = entries;
    Status updated = updateBucket(s, bucket, record, query);
    if (!updated) return Fail(Errorf("Error updating default object acl for bucket %s: %w", bucket, updated.error()));
  } else {
    // With no entries the record goes back as read, and the query parameter asks for the
    // predefined list.
    query.emplace("predefinedDefaultObjectAcl", "private");
    Status updated = updateBucket(s, bucket, *got, query);
    if (!updated)
      return Fail(Errorf("Error updating default object acl to empty for bucket %s: %w", bucket, updated.error()));
  }
  return resourceStorageDefaultObjectAclRead(d, meta);
}

Status resourceStorageDefaultObjectAclRead(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  // The true asks for the full projection, which includes the access lists. The writers pass
  // false, as they replace the list without looking at it.
  Result<nlohmann::json> got = getBucket(s, bucket, true);
  if (!got)
    return core::handleNotFoundError(got.error(), d, Sprintf("Default Storage Object ACL for Bucket %q", bucket));
  TV_TRY(Bucket b, decodeAnswer<Bucket>(*got, "buckets.get"));
  Value pairs = Value::array();
  // Role first, then entity, as in the configuration, so the two compare equal in a plan.
  for (const ObjectAccessControl& e : b.DefaultObjectAcl) pairs.push_back(e.Role + ":" + e.Entity);
  TV_TRY_STATUS(d.Set("role_entity", pairs));
  // The id is set here for a create too, so a create whose write fails ends without one.
  d.SetId(bucket);
  return platform::Ok();
}

// The list is part of the bucket and cannot be removed by itself, so deleting means writing the
// bucket back with the predefined "private" list, under the same lock and precondition as the
// other writes.
Status resourceStorageDefaultObjectAclDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  TV_TRY(std::string key, core::replaceVars(d, s.config, "storage/buckets/{{bucket}}"));
  core::MutexKVLock lock(core::mutexKV, key);

  Result<nlohmann::json> got = getBucket(s, bucket, false);
  if (!got) {
    // The bucket is gone, and its default list with it.
    if (core::isZentaraApiErrorWithCode(got.error(), 404)) return platform::Ok();
    return Fail(Errorf("Error reading bucket %s: %w", bucket, got.error()));
  }
  TV_TRY(auto query, metagenerationMatch(*got));
  query.emplace("predefinedDefaultObjectAcl", "private");
  Status updated = updateBucket(s, bucket, *got, query);
  if (!updated)
    return Fail(
        Errorf("Error deleting (updating to private) default object acl for bucket %s: %w", bucket, updated.error()));
  return platform::Ok();
}

core::WrittenOutOperations storageDefaultObjectAclOperations() {
  core::WrittenOutOperations ops;
  ops.ops.create = resourceStorageDefaultObjectAclCreateUpdate;
  ops.ops.read = resourceStorageDefaultObjectAclRead;
  ops.ops.update = resourceStorageDefaultObjectAclCreateUpdate;
  ops.ops.delete_ = resourceStorageDefaultObjectAclDelete;
  // Runs on each element at plan time, so a malformed pair is reported before the create or update
  // splits it.
  ops.elemValidators.emplace("role_entity", validateRoleEntityPair);
  return ops;
}

}  // namespace provider::storage

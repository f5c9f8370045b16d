/*
 * Manages a bucket's access list as a whole, as "ROLE:entity" texts, with optional predefined
 * lists for the bucket and for its new objects. At plan the list is checked for form and
 * duplicates, and differences of order or of the project owners' entry are dropped. Create, update
 * and delete then hold the bucket's lock over their calls and send one request per entry; create
 * and a changing update finish with a read inside that lock. The project owners' "OWNER" entry is
 * left alone by update and delete, which work out its name from the bucket's project number.
 */
#include "provider/storage/resource_storage_bucket_acl.h"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/rest/record.h"
#include "platform/vz/value.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/request.h"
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

// Keeps empty pieces and returns at least one: "" gives {""}, "READER:" gives {"READER", ""}, and
// "READER:a:b" gives three pieces, which the callers that want a pair refuse.
std::vector<std::string> splitColons(std::string_view text) {
  std::vector<std::string> pieces;
  for (std::size_t from = 0;;) {
    std::size_t colon = text.find(':', from);
    pieces.emplace_back(text.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
    if (colon == std::string_view::npos) return pieces;
    from = colon + 1;
  }
}

// The project owners' team of the bucket's project: the entry that is
// never removed while it holds "OWNER".
Result<std::string> bucketOwnerEntity(const nlohmann::json& bucket) {
  // A project number of 123 gives "project-owners-123".
  TV_TRY(Bucket b, decodeAnswer<Bucket>(bucket, "buckets.get"));
  return "project-owners-" + std::to_string(b.ProjectNumber);
}

// buckets.get and buckets.update with one predefined list parameter.
Status applyPredefined(const StorageAccess& s, const std::string& bucket, const char* parameter,
                       const std::string& value) {
  // The bucket is read first because the update passes the whole answer back; the list is asked
  // for by the query parameter alone.
  Result<nlohmann::json> got = getBucket(s, bucket, false);
  if (!got) return Fail(Errorf("Error reading bucket %s: %w", bucket, got.error()));
  Status updated = updateBucket(s, bucket, *got, {{parameter, value}});
  if (!updated) return Fail(Errorf("Error updating bucket %s: %w", bucket, updated.error()));
  return platform::Ok();
}

// Adds the "Error updating ACL" text itself, so callers pass its error on unchanged, unlike that
// of deleteEntry.
Status insertEntry(const StorageAccess& s, const std::string& bucket, const RoleEntity& pair) {
  BucketAccessControl entry{.Entity = pair.Entity, .Role = pair.Role};
  Result<nlohmann::json> inserted = s.storage->Call(
      s.ctx(), "bucketAccessControls.insert", {.path = {{"bucket", bucket}}, .body = platform::rest::ToWire(entry)});
  if (!inserted) return Fail(Errorf("Error updating ACL for bucket %s: %w", bucket, inserted.error()));
  return platform::Ok();
}

// Returns the error without a text of its own, because update and delete each put different words
// around it.
Status deleteEntry(const StorageAccess& s, const std::string& bucket, const std::string& entity) {
  Result<nlohmann::json> r =
      s.storage->Call(s.ctx(), "bucketAccessControls.delete", {.path = {{"bucket", bucket}, {"entity", entity}}});
  if (!r) return deletedIfGone(Fail(r.error()));
  return platform::Ok();
}

// For the bucket "photos" the key is "storage/buckets/photos", the same one that the single-entry
// bucket type locks, so the two never write one bucket's list at the same time within a process.
Result<std::string> bucketLockKey(const platform::vz::ResourceDataAccess& d, const core::Config* config) {
  return core::replaceVars(d, config, "storage/buckets/{{bucket}}");
}

// Matches the owners' entry of any project, since no project number is known at plan. Only the
// "OWNER" role counts: "READER:project-owners-123" is an ordinary entry.
bool holdsProjectOwner(const std::string& text) { return text.find("OWNER:project-owners-") != std::string::npos; }

}  // namespace

// Anything but an array gives an empty list, and elements that are not text, such as null, are
// left out, so callers can treat an unset value like an empty one.
std::vector<std::string> textsOf(const Value& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const Value& e : v)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

// Insists on exactly one colon: "READER:allUsers" is a pair, while "READER" and "READER:a:b" are
// errors.
Result<RoleEntity> getRoleEntityPair(std::string_view text) {
  std::vector<std::string> pieces = splitColons(text);
  if (pieces.size() != 2) return Fail("Error, each role entity pair must be formatted as ROLE:entity");
  return RoleEntity{.Role = pieces[0], .Entity = pieces[1]};
}

// For texts whose form was checked before; it reports nothing. "READER" gives an empty entity, and
// pieces after the second are dropped. pieces[0] exists even for an empty text, because
// splitColons returns at least one piece.
RoleEntity getValidatedRoleEntityPair(std::string_view text) {
  std::vector<std::string> pieces = splitColons(text);
  return RoleEntity{.Role = pieces[0], .Entity = pieces.size() > 1 ? pieces[1] : std::string()};
}

// Reports a malformed pair as a diagnostic on the configured value. An element that is not text is
// first turned into text, so that the message can show it.
platform::vz::Diagnostics validateRoleEntityPair(const Value& value, const std::string& key) {
  (void)key;
  platform::vz::Diagnostics out;
  const std::string text = value.is_string() ? value.get<std::string>() : platform::vz::FlatText(value);
  if (splitColons(text).size() != 2)
    out.errors.push_back(Errorf("Role entity pairs must be formatted as 'ROLE:entity': %s", text));
  return out;
}

// Compares two lists by entity and sorts the difference into creates, updates and removals. With
// the old list {"OWNER:user-a", "READER:user-b"} and the new {"READER:user-a", "READER:user-c"},
// user-a is updated to READER, user-c created and user-b removed. The `owner` entity appears in
// none of the three, whatever its role.
Result<RoleEntityChange> getRoleEntityChange(const std::vector<std::string>& oldList,
                                             const std::vector<std::string>& newList, const std::string& owner) {
  std::set<std::string> seen;
  for (const std::string& text : newList) {
    RoleEntity pair = getValidatedRoleEntityPair(text);
    // An entity named twice is refused even with two different roles, because the comparison below
    // keeps one role per entity. The owner counts here too.
    if (!seen.insert(pair.Entity).second) return Fail(Errorf("New state has duplicate Entity: %v", pair.Entity));
  }
  std::map<std::string, std::string> held;
  for (const std::string& text : oldList) {
    RoleEntity pair = getValidatedRoleEntityPair(text);
    if (pair.Entity != owner) held[pair.Entity] = pair.Role;
  }
  RoleEntityChange change;
  for (const std::string& text : newList) {
    RoleEntity pair = getValidatedRoleEntityPair(text);
    if (pair.Entity == owner) continue;
    auto it = held.find(pair.Entity);
    if (it == held.end()) {
      change.create.push_back(pair);
      continue;
    }
    if (it->second != pair.Role) change.update.push_back(pair);
    // Taking out each entity that the new list names leaves in `held` exactly those to be removed.
    held.erase(it);
  }
  // Walks the old list rather than the map, so that removals keep the list's order instead of the
  // map's sorted one.
  for (const std::string& text : oldList) {
    RoleEntity pair = getValidatedRoleEntityPair(text);
    if (held.contains(pair.Entity)) change.remove.push_back(pair);
  }
  return change;
}

// Refuses lists that could not be applied and drops a change that makes no difference. With a
// prior {"OWNER:project-owners-1", "READER:allUsers"} and a planned {"READER:allUsers"}, both sets
// are {"READER:allUsers"} and the change is cleared.
Status resourceStorageRoleEntityCustomizeDiff(platform::vz::ResourceDiff& d, const Meta& meta) {
  (void)meta;
  // A list that depends on values not known until apply cannot be compared yet, so its change
  // stays in the plan.
  if (d.GetChangedKeysPrefix("role_entity").empty() || !d.NewValueKnown("role_entity")) return platform::Ok();
  auto [prior, planned] = d.GetChange("role_entity");
  const std::vector<std::string> plannedTexts = textsOf(planned);
  // Emptying the list is left as a change, even if the prior one held just the owners' entry.
  if (plannedTexts.empty()) return platform::Ok();
  for (const std::string& t : plannedTexts)
    if (Result<RoleEntity> pair = getRoleEntityPair(t); !pair) return Fail(pair.error());
  // The service keeps one entry per entity: a list that names one twice
  // can never be what the bucket holds, so it is refused before anything
  // is written.
  std::set<std::string> entities;
  for (const std::string& t : plannedTexts)
    if (const std::string entity = getValidatedRoleEntityPair(t).Entity; !entities.insert(entity).second)
      return Fail(Errorf("New state has duplicate Entity: %v", entity));
  // The lists are the same access list when they hold the same entries,
  // whatever their order and whether they show the project owners' entry,
  // which the service keeps on every bucket.
  std::set<std::string> p, n;
  for (const std::string& t : textsOf(prior))
    if (!holdsProjectOwner(t)) p.insert(t);
  for (const std::string& t : plannedTexts)
    if (!holdsProjectOwner(t)) n.insert(t);
  if (p != n) return platform::Ok();
  return d.Clear("role_entity");
}

// Applies the predefined list, then the single entries, then the default object list. The id is
// set only after all of them succeeded.
Status resourceStorageBucketAclCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  const std::string predefined = textField(d, "predefined_acl");
  const std::vector<std::string> roleEntity = textsOf(d.Get("role_entity"));
  const std::string defaultAcl = textField(d, "default_acl");
  TV_TRY(std::string key, bucketLockKey(d, s.config));
  // Held until the function returns, so the closing read is covered as well. Read takes no lock
  // itself, which is why it can be called from here.
  core::MutexKVLock lock(core::mutexKV, key);

  if (!predefined.empty()) TV_TRY_STATUS(applyPredefined(s, bucket, "predefinedAcl", predefined));

  if (!roleEntity.empty()) {
    // Listed after the predefined list was applied, so that entries it already granted are found
    // and not inserted again.
    Result<std::vector<nlohmann::json>> listed =
        s.storage->rest().ListAll(s.ctx(), "bucketAccessControls.list", {.path = {{"bucket", bucket}}});
    if (!listed) return Fail(Errorf("Error retrieving current ACLs: %w", listed.error()));
    std::vector<BucketAccessControl> current;
    for (const nlohmann::json& item : *listed) {
      TV_TRY(BucketAccessControl entry, decodeAnswer<BucketAccessControl>(item, "bucketAccessControls.list"));
      current.push_back(std::move(entry));
    }
    for (const std::string& text : roleEntity) {
      TV_TRY(RoleEntity pair, getRoleEntityPair(text));
      bool held = false;
      // Both parts must match: if the bucket holds "READER:allUsers" and "WRITER:allUsers" is
      // configured, the pair is not held and is inserted.
      for (const BucketAccessControl& e : current) held = held || (e.Entity == pair.Entity && e.Role == pair.Role);
      if (held) {
        core::logPrintf("[DEBUG]: pair %s-%s already exists, not trying to insert again\n", pair.Role, pair.Entity);
        continue;
      }
      core::logPrintf("[DEBUG]: storing re %s-%s", pair.Role, pair.Entity);
      TV_TRY_STATUS(insertEntry(s, bucket, pair));
    }
  }

  if (!defaultAcl.empty()) TV_TRY_STATUS(applyPredefined(s, bucket, "predefinedDefaultObjectAcl", defaultAcl));

  // The bucket "photos" gets the id "photos-acl".
  d.SetId(bucket + "-acl");
  return resourceStorageBucketAclRead(d, meta);
}

// Refreshes role_entity alone; the predefined lists are not read back.
Status resourceStorageBucketAclRead(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  // A list that holds nothing is never looked up.
  if (textsOf(d.Get("role_entity")).empty()) return d.Set("role_entity", Value::array());
  Result<std::vector<nlohmann::json>> listed =
      s.storage->rest().ListAll(s.ctx(), "bucketAccessControls.list", {.path = {{"bucket", bucket}}});
  if (!listed) return core::handleNotFoundError(listed.error(), d, Sprintf("Storage Bucket ACL for bucket %q", bucket));
  Value pairs = Value::array();
  for (const nlohmann::json& item : *listed) {
    TV_TRY(BucketAccessControl entry, decodeAnswer<BucketAccessControl>(item, "bucketAccessControls.list"));
    // Every entry on the bucket goes in, also those that were never configured, so a grant made
    // elsewhere shows up as a difference at the next plan.
    pairs.push_back(entry.Role + ":" + entry.Entity);
  }
  return d.Set("role_entity", pairs);
}

// Moves the bucket from the prior list to the planned one, entity by entity. From
// {"OWNER:project-owners-5", "READER:user-a"} to {"WRITER:user-a", "READER:user-b"} in project 5,
// user-a is deleted and inserted as WRITER, user-b is inserted, and the owners' entry is skipped
// although the plan does not name it.
Status resourceStorageBucketAclUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  TV_TRY(std::string key, bucketLockKey(d, s.config));
  core::MutexKVLock lock(core::mutexKV, key);

  const bool listChanged = d.HasChange("role_entity");
  const bool defaultChanged = d.HasChange("default_acl");
  if (listChanged) {
    // The bucket is read for its project number, which names the owners' entity.
    Result<nlohmann::json> got = getBucket(s, bucket, false);
    if (!got) return Fail(Errorf("Error reading bucket %q: %w", bucket, got.error()));
    TV_TRY(std::string owner, bucketOwnerEntity(*got));

    auto [prior, planned] = d.GetChange("role_entity");
    std::map<std::string, std::string> held;
    // The map sorts by entity; this keeps the order of the prior list for the removals.
    std::vector<std::string> heldOrder;
    for (const std::string& text : textsOf(prior)) {
      Result<RoleEntity> pair = getRoleEntityPair(text);
      if (!pair) return Fail(Errorf("Old state has malformed Role/Entity pair: %w", pair.error()));
      if (!held.contains(pair->Entity)) heldOrder.push_back(pair->Entity);
      held[pair->Entity] = pair->Role;
    }
    for (const std::string& text : textsOf(planned)) {
      Result<RoleEntity> pair = getRoleEntityPair(text);
      if (!pair) return Fail(Errorf("Error updating ACL for bucket %s: %w", bucket, pair.error()));
      auto it = held.find(pair->Entity);
      if (it == held.end()) {
        TV_TRY_STATUS(insertEntry(s, bucket, *pair));
        continue;
      }
      if (it->second != pair->Role) {
        // A new role replaces the entry, but the owners keep "OWNER".
        if (pair->Entity == owner && it->second == "OWNER") {
          core::logPrintf("[WARN]: Skipping %s-%s; not deleting owner ACL.", it->second, pair->Entity);
        } else {
          core::logPrintf("[DEBUG]: removing entity %s", pair->Entity);
          Status removed = deleteEntry(s, bucket, pair->Entity);
          if (!removed) return Fail(Errorf("Error updating ACL for bucket %s: %w", bucket, removed.error()));
          TV_TRY_STATUS(insertEntry(s, bucket, *pair));
        }
      }
      // Also reached when the role is unchanged or the owners were skipped: the entity is in the
      // planned list, so the removal loop must not see it.
      held.erase(it);
    }
    for (const std::string& entity : heldOrder) {
      auto it = held.find(entity);
      // Already dealt with by the loop over the planned list.
      if (it == held.end()) continue;
      // Only the "OWNER" role protects the entry; the owners' entity under another role is removed
      // like any other.
      if (entity == owner && it->second == "OWNER") {
        core::logPrintf("[WARN]: Skipping %s-%s; not deleting owner ACL.", it->second, entity);
        continue;
      }
      core::logPrintf("[DEBUG]: removing entity %s", entity);
      Status removed = deleteEntry(s, bucket, entity);
      if (!removed) return Fail(Errorf("Error updating ACL for bucket %s: %w", bucket, removed.error()));
    }
  }
  // The predefined default list is applied after the list, also when both
  // changed.
  if (defaultChanged)
    TV_TRY_STATUS(applyPredefined(s, bucket, "predefinedDefaultObjectAcl", textField(d, "default_acl")));
  // Nothing was written, so there is nothing to read back.
  if (!listChanged && !defaultChanged) return platform::Ok();
  return resourceStorageBucketAclRead(d, meta);
}

// Removes the entries that the resource lists and leaves the bucket and its other entries in
// place.
Status resourceStorageBucketAclDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  TV_TRY(std::string key, bucketLockKey(d, s.config));
  core::MutexKVLock lock(core::mutexKV, key);

  // This read serves two ends: it shows whether the bucket still exists, and it gives the project
  // number needed to spare the owners' entry.
  Result<nlohmann::json> got = getBucket(s, bucket, false);
  if (!got) {
    // The bucket is gone, and its list with it.
    if (core::isZentaraApiErrorWithCode(got.error(), 404)) return platform::Ok();
    return Fail(Errorf("Error retrieving bucket %q: %w", bucket, got.error()));
  }
  TV_TRY(std::string owner, bucketOwnerEntity(*got));
  for (const std::string& text : textsOf(d.Get("role_entity"))) {
    TV_TRY(RoleEntity pair, getRoleEntityPair(text));
    if (pair.Entity == owner && pair.Role == "OWNER") {
      core::logPrintf("[WARN]: Skipping %s-%s; not deleting owner ACL.", pair.Role, pair.Entity);
      continue;
    }
    core::logPrintf("[DEBUG]: removing entity %s", pair.Entity);
    Status removed = deleteEntry(s, bucket, pair.Entity);
    if (!removed) return Fail(Errorf("Error deleting entity %s ACL: %w", pair.Entity, removed.error()));
  }
  return platform::Ok();
}

// Ties the functions above together for the resource engine; the plan check has to be among them,
// since create does not look for duplicates itself.
core::WrittenOutOperations storageBucketAclOperations() {
  core::WrittenOutOperations ops;
  ops.ops.create = resourceStorageBucketAclCreate;
  ops.ops.read = resourceStorageBucketAclRead;
  ops.ops.update = resourceStorageBucketAclUpdate;
  ops.ops.delete_ = resourceStorageBucketAclDelete;
  ops.ops.customize_diff = resourceStorageRoleEntityCustomizeDiff;
  return ops;
}

}  // namespace provider::storage

/*
 * Manages the access list of one storage object, either by applying a predefined list to the
 * object or by inserting, updating and deleting its entries one at a time. Create and update take
 * the object's keyed lock, choose one of the two ways, and end in a read that stores the service's
 * list as "ROLE:entity" texts. On the entry way a prior and a wanted list are compared, with the
 * owner known, and the difference goes out as separate calls. The plan hook runs without the lock,
 * checks the wanted list and may add the owner's entry to it. Delete leaves the object in place
 * and gives it the predefined "private" list.
 */
#include "provider/storage/resource_storage_object_acl.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/rest/record.h"
#include "platform/vz/validation.h"
#include "provider/core/generated_resource.h"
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

// Bucket b1 and object o1 give "storage/buckets/b1/objects/o1". Create, update and delete must
// build the same key, or two writes to one object could interleave between reading its list and
// changing it.
Result<std::string> objectLockKey(const platform::vz::ResourceDataAccess& d, const core::Config* config) {
  return core::replaceVars(d, config, "storage/buckets/{{bucket}}/objects/{{object}}");
}

// The owner entity of an objects.get answer with the full projection.
Result<std::string> ownerEntity(const nlohmann::json& answer) {
  // An answer without an owner gives an empty text, not an error; only an answer that does not
  // decode fails.
  TV_TRY(Object o, decodeAnswer<Object>(answer, "objects.get"));
  return o.Owner ? o.Owner->Entity : std::string();
}

// A call on the object's access list, or on one entry of it.
platform::rest::CallArgs aclCall(const std::string& bucket, const std::string& object,
                                 const std::string* entity = nullptr) {
  // Without `entity` the call addresses the list as a whole (list, insert); with it, the single
  // entry of that entity (update, delete).
  platform::rest::CallArgs args{.path = {{"bucket", bucket}, {"object", object}}};
  if (entity) args.path.emplace("entity", *entity);
  return args;
}

// One body serves both insert and update, so an update repeats in its body the entity that its
// path already names.
nlohmann::json entryBody(const RoleEntity& pair) {
  return platform::rest::ToWire(ObjectAccessControl{.Entity = pair.Entity, .Role = pair.Role});
}

// objects.get and objects.update with the predefined list.
Status applyObjectPredefined(const StorageAccess& s, const std::string& bucket, const std::string& object,
                       const std::string& predefined) {
  // The record read here is handed back to the update, with the predefined list as a parameter
  // beside it, so nothing is written when the read fails. The owner is not needed, hence no full
  // projection.
  Result<nlohmann::json> got = getObject(s, bucket, object, false);
  if (!got) return Fail(Errorf("Error reading object %s in %s: %w", object, bucket, got.error()));
  Status updated = updateObject(s, bucket, object, *got, {{"predefinedAcl", predefined}});
  if (!updated) return Fail(Errorf("Error updating object %s in %s: %w", object, bucket, updated.error()));
  return platform::Ok();
}

// The change from `oldList` to `newList` applied, with the owner read from
// the object; `failure` words a failure to apply it.
Status applyChange(const StorageAccess& s, const std::string& bucket, const std::string& object,
                   const std::vector<std::string>& oldList, const std::vector<std::string>& newList,
                   const std::string& owner, const char* failure) {
  // The comparison comes before any write: when a pair does not parse into a change, the service's
  // entries are still untouched.
  Result<RoleEntityChange> change = getRoleEntityChange(oldList, newList, owner);
  if (!change) return Fail(Errorf("Error reading object %s in %s. Invalid schema: %w", object, bucket, change.error()));
  Status applied = performStorageObjectRoleEntityOperations(change->create, change->update, change->remove,
                                                            *s.config, bucket, object);
  // `failure` is a format that must take the object, the bucket and the wrapped cause, in this
  // order.
  if (!applied) return Fail(Errorf(failure, object, bucket, applied.error()));
  return platform::Ok();
}

// Asks for the full projection (`true`), the form of the answer that `ownerEntity` takes the owner
// from.
Result<std::string> readOwner(const StorageAccess& s, const std::string& bucket, const std::string& object) {
  Result<nlohmann::json> got = getObject(s, bucket, object, true);
  if (!got) return Fail(Errorf("Error reading object %s in %s: %w", object, bucket, got.error()));
  Result<std::string> owner = ownerEntity(*got);
  if (!owner) return Fail(Errorf("Error reading object %s in %s: %w", object, bucket, owner.error()));
  return owner;
}

}  // namespace

// Bucket and object name what is managed, so changing either one replaces the resource.
// `role_entity` is computed as well as optional: with a predefined list the read still stores the
// entries which that list produced. An empty `predefined_acl` passes validation and counts as not
// given in create and update.
std::shared_ptr<platform::vz::Resource> resourceStorageObjectAcl() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"bucket", String().Required().ForceNew()},
      {"object", String().Required().ForceNew()},
      {"predefined_acl", String()
                             .Optional()
                             .ConflictsWith({"role_entity"})
                             .Validate(StringInSlice({"private", "bucketOwnerRead", "bucketOwnerFullControl",
                                                      "projectPrivate", "authenticatedRead", "publicRead", ""},
                                                     false))},
      {"role_entity",
       SetOf(String().Validate(validateRoleEntityPair)).Optional().Computed().ConflictsWith({"predefined_acl"})},
  };
  r->create = resourceStorageObjectAclCreate;
  r->read = resourceStorageObjectAclRead;
  r->update = resourceStorageObjectAclUpdate;
  r->delete_ = resourceStorageObjectAclDelete;
  r->customize_diff = resourceStorageObjectAclDiff;
  return r;
}

// Fails as a whole when a single entry does not decode, so a caller never compares against a
// partial list.
Result<std::vector<std::string>> getRoleEntitiesAsStringsFromApi(const core::Config& config, const std::string& bucket,
                                                                 const std::string& object) {
  TV_TRY(const core::api::StorageV1* storage, storageClient(config));
  TV_TRY(std::vector<nlohmann::json> items,
         storage->rest().ListAll(config.context, "objectAccessControls.list", aclCall(bucket, object)));
  std::vector<std::string> out;
  for (const nlohmann::json& item : items) {
    TV_TRY(ObjectAccessControl e, decodeAnswer<ObjectAccessControl>(item, "objectAccessControls.list"));
    // Role first, then entity, the form `getValidatedRoleEntityPair` takes apart again and the
    // configuration uses.
    out.push_back(e.Role + ":" + e.Entity);
  }
  return out;
}

// Nothing is undone on a failure: entries written before it stay written. The caller has to hold
// the object's lock, since none is taken here.
Status performStorageObjectRoleEntityOperations(const std::vector<RoleEntity>& create,
                                                const std::vector<RoleEntity>& update,
                                                const std::vector<RoleEntity>& remove, const core::Config& config,
                                                const std::string& bucket, const std::string& object) {
  TV_TRY(const core::api::StorageV1* storage, storageClient(config));
  for (const RoleEntity& pair : create) {
    platform::rest::CallArgs args = aclCall(bucket, object);
    args.body = entryBody(pair);
    Result<nlohmann::json> r = storage->Call(config.context, "objectAccessControls.insert", args);
    if (!r)
      return Fail(Errorf("Error inserting ACL item %s for object %s in %s: %w", pair.Entity, object, bucket, r.error()));
  }
  for (const RoleEntity& pair : update) {
    platform::rest::CallArgs args = aclCall(bucket, object, &pair.Entity);
    args.body = entryBody(pair);
    Result<nlohmann::json> r = storage->Call(config.context, "objectAccessControls.update", args);
    if (!r)
      return Fail(Errorf("Error updating ACL item %s for object %s in %s: %w", pair.Entity, object, bucket, r.error()));
  }
  for (const RoleEntity& pair : remove) {
    Result<nlohmann::json> r =
        storage->Call(config.context, "objectAccessControls.delete", aclCall(bucket, object, &pair.Entity));
    // A failed delete is judged by `deletedIfGone`, and only what that returns decides whether the
    // run stops.
    Status removed = r ? platform::Ok() : deletedIfGone(Fail(r.error()));
    if (!removed)
      return Fail(
          Errorf("Error deleting ACL item %s for object %s in %s: %w", pair.Entity, object, bucket, removed.error()));
  }
  return platform::Ok();
}

// Checks run from cheap to costly: first what the plan alone can tell, then what needs the owner
// from the service. Whatever cannot be known yet ends the hook with success and an unchanged plan.
Status resourceStorageObjectAclDiff(platform::vz::ResourceDiff& d, const Meta& meta) {
  for (const char* key : {"bucket", "object"})
    if (!d.NewValueKnown(key) || textField(d, key).empty()) return platform::Ok();
  // Nothing to check while the entries are still to be read.
  if (!d.NewValueKnown("role_entity")) return platform::Ok();
  // The object keeps one entry per entity: a list that names one twice is
  // refused before anything is read or written.
  if (const Value entries = d.Get("role_entity"); entries.is_array()) {
    // For "READER:user-a" and "OWNER:user-a" the second insert finds user-a already present, and
    // the plan is refused. Comparing whole texts would miss this, as the two differ in role.
    std::set<std::string> entities;
    for (const Value& e : entries)
      if (e.is_string())
        if (const std::string entity = getValidatedRoleEntityPair(e.get<std::string>()).Entity;
            !entities.insert(entity).second)
          return Fail(Errorf("New state has duplicate Entity: %v", entity));
  }
  // Missing access is no error here; create and update ask for it again and report it then.
  Result<StorageAccess> s = StorageAccess::Of(meta);
  if (!s) return platform::Ok();
  // The object may not exist yet: then the plan stays as it is.
  Result<nlohmann::json> got = getObject(*s, textField(d, "bucket"), textField(d, "object"), true);
  if (!got) return platform::Ok();
  Result<std::string> owner = ownerEntity(*got);
  if (!owner) return platform::Ok();
  const std::string ownerPair = "OWNER:" + *owner;

  // The prior side is the stored state, the planned side the new configuration; neither comes from
  // the service.
  auto [prior, planned] = d.GetChange("role_entity");
  std::vector<std::string> plannedTexts = textsOf(planned);
  for (const std::string& text : plannedTexts) {
    RoleEntity pair = getValidatedRoleEntityPair(text);
    if (pair.Entity == *owner && pair.Role != "OWNER")
      return Fail(Errorf("New state tried setting object owner entity (%s) to non-'OWNER' role", *owner));
  }
  const std::vector<std::string> priorTexts = textsOf(prior);
  auto holds = [&](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), ownerPair) != list.end();
  };
  // The owner's pair is added only when the state held it and the plan dropped it. With prior
  // {OWNER:user-o, READER:user-a} and planned {READER:user-a}, the plan becomes equal to the prior
  // set and shows no change. On a first create the prior set is empty, so nothing is added.
  if (!holds(priorTexts) || holds(plannedTexts)) return platform::Ok();
  plannedTexts.push_back(ownerPair);
  Value value = Value::array();
  for (const std::string& t : plannedTexts) value.push_back(t);
  return d.SetNew("role_entity", value);
}

Status resourceStorageObjectAclCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  const std::string object = textField(d, "object");
  TV_TRY(std::string key, objectLockKey(d, s.config));
  // Held until the function returns, and the closing read is evaluated before that, so the stored
  // list is the one this write left behind.
  core::MutexKVLock lock(core::mutexKV, key);

  const std::string predefined = textField(d, "predefined_acl");
  if (!predefined.empty()) {
    TV_TRY_STATUS(applyObjectPredefined(s, bucket, object, predefined));
    return resourceStorageObjectAclRead(d, meta);
  }
  const std::vector<std::string> configured = textsOf(d.Get("role_entity"));
  // The schema only forbids giving both fields; giving neither is caught here, before the first
  // request.
  if (configured.empty()) return Fail("Error, you must specify either \"predefined_acl\" or \"role_entity\"");

  TV_TRY(std::string owner, readOwner(s, bucket, object));
  // A new resource has no stored list, so the service's own entries are the starting point. With
  // user-a, user-b and user-d as READER there, and READER:user-a, OWNER:user-b, READER:user-c
  // configured, user-c is inserted, user-b updated and user-d deleted.
  Result<std::vector<std::string>> current = getRoleEntitiesAsStringsFromApi(*s.config, bucket, object);
  if (!current) return Fail(Errorf("Error reading object %s in %s: %w", object, bucket, current.error()));
  TV_TRY_STATUS(applyChange(s, bucket, object, *current, configured, owner, "Error creating object %s in %s: %w"));
  return resourceStorageObjectAclRead(d, meta);
}

// Takes no lock itself, because create and update call it while they hold the object's lock.
Status resourceStorageObjectAclRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  const std::string bucket = textField(d, "bucket");
  const std::string object = textField(d, "object");
  Result<std::vector<std::string>> current = getRoleEntitiesAsStringsFromApi(*config, bucket, object);
  if (!current)
    return core::handleNotFoundError(current.error(), d, Sprintf("Storage Object ACL for Bucket %q", bucket));
  Value pairs = Value::array();
  for (const std::string& t : *current) pairs.push_back(t);
  TV_TRY_STATUS(d.Set("role_entity", pairs));
  // Object "o1" gets the id "o1-acl". The bucket is not part of it, so it has to be taken from its
  // own field.
  d.SetId(object + "-acl");
  return platform::Ok();
}

Status resourceStorageObjectAclUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  const std::string object = textField(d, "object");
  TV_TRY(std::string key, objectLockKey(d, s.config));
  core::MutexKVLock lock(core::mutexKV, key);

  const std::string predefined = textField(d, "predefined_acl");
  // An unchanged predefined list is not applied again, and one that was cleared falls through to
  // the entry comparison below.
  if (d.HasChange("predefined_acl") && !predefined.empty()) {
    TV_TRY_STATUS(applyObjectPredefined(s, bucket, object, predefined));
    return resourceStorageObjectAclRead(d, meta);
  }
  // The owner is read afresh, as the comparison needs it and the state has no field for it.
  TV_TRY(std::string owner, readOwner(s, bucket, object));
  // The stored set against the planned set: the service is not read again.
  auto [prior, planned] = d.GetChange("role_entity");
  TV_TRY_STATUS(
      applyChange(s, bucket, object, textsOf(prior), textsOf(planned), owner, "Error updating object %s in %s: %w"));
  return resourceStorageObjectAclRead(d, meta);
}

Status resourceStorageObjectAclDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(StorageAccess s, StorageAccess::Of(meta));
  const std::string bucket = textField(d, "bucket");
  const std::string object = textField(d, "object");
  TV_TRY(std::string key, objectLockKey(d, s.config));
  core::MutexKVLock lock(core::mutexKV, key);

  // Read under the lock, because the update below sends this record back.
  Result<nlohmann::json> got = getObject(s, bucket, object, false);
  if (!got) {
    // The object is gone, and its list with it.
    if (core::isZentaraApiErrorWithCode(got.error(), 404)) return platform::Ok();
    return Fail(Errorf("Error reading object %s in %s: %w", object, bucket, got.error()));
  }
  // The object itself is kept; only its access list changes.
  Status updated = updateObject(s, bucket, object, *got, {{"predefinedAcl", "private"}});
  if (!updated) return Fail(Errorf("Error updating object %s in %s: %w", object, bucket, updated.error()));
  return platform::Ok();
}

}  // namespace provider::storage

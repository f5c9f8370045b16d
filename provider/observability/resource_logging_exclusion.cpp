/*
 * Creates, reads, updates, deletes and imports log exclusions for any kind of parent. Each
 * operation asks a factory for an updater, which knows the parent and sends the requests, while
 * the expand functions build request records from the configuration and the flatten function
 * writes an answer back to the state. Create and update both end in Read, so the state holds what
 * the service answered rather than what was sent. Read, update and delete address the exclusion by
 * the stored id, so create must set it before it reads.
 */
#include "provider/observability/resource_logging_exclusion.h"

#include "platform/format.h"
#include "provider/core/create_check.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/mutexkv.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"

namespace provider::observability {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Value;
using UpdaterPtr = std::unique_ptr<ResourceLoggingExclusionUpdater>;

namespace {

// The members of an exclusion that the read takes.
constexpr core::MemberCheck kExclusionMembers[] = {
    {"name", core::Want::kText},
    {"description", core::Want::kText},
    {"filter", core::Want::kText},
    {"disabled", core::Want::kBool},
};

// Both answer checks run before the first field is set, so an answer they refuse leaves the stored
// fields as they were. Read takes no lock, which lets create and update call it while they hold
// the parent's.
Status Read(const newResourceLoggingExclusionUpdaterFunc& newUpdater, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(UpdaterPtr updater, newUpdater(d, *config));
  Result<json> got = updater->ReadLoggingExclusion(d.Id());
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("Logging Exclusion %s", core::Text(d, "name")));
  TV_TRY(const json* exclusion, AnswerObject(*got, Sprintf("logging exclusion %s", d.Id())));
  TV_TRY_STATUS(core::CheckAnswer("LogExclusion", *exclusion, kExclusionMembers));
  TV_TRY_STATUS(flattenResourceLoggingExclusion(d, *exclusion));
  // The project may come from the provider's configuration instead of the field, so the resolved
  // one is stored. For the other kinds the parent field is left as it is.
  if (updater->GetResourceType() == "projects") TV_TRY_STATUS(d.Set("project", updater->GetResourceId()));
  return platform::Ok();
}

Status CreateExclusion(const newResourceLoggingExclusionUpdaterFunc& newUpdater, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(UpdaterPtr updater, newUpdater(d, *config));
  auto [id, exclusion] = expandResourceLoggingExclusion(d, updater->GetResourceType(), updater->GetResourceId());
  // The key is the parent, so changes under one parent run one after another while those under
  // different parents don't wait for each other. The lock lives until the function returns, after
  // the closing Read.
  core::MutexKVLock lock(core::mutexKV, id.parent());
  TV_TRY_STATUS(updater->CreateLoggingExclusion(id.parent(), exclusion));
  // Set only once the create succeeded, so a refused create leaves no id behind. If the Read below
  // fails, the id of the new exclusion is already recorded.
  d.SetId(id.canonicalId());
  return Read(newUpdater, d, meta);
}

Status Update(const newResourceLoggingExclusionUpdaterFunc& newUpdater, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(UpdaterPtr updater, newUpdater(d, *config));
  // Only the parent of this id is used, as the lock key; the request goes to the stored d.Id().
  LoggingExclusionId id = expandResourceLoggingExclusion(d, updater->GetResourceType(), updater->GetResourceId()).first;
  auto [exclusion, mask] = expandResourceLoggingExclusionForUpdate(d);
  core::MutexKVLock lock(core::mutexKV, id.parent());
  TV_TRY_STATUS(updater->UpdateLoggingExclusion(d.Id(), exclusion, mask));
  return Read(newUpdater, d, meta);
}

// An exclusion that is already gone counts as deleted.
Status Delete(const newResourceLoggingExclusionUpdaterFunc& newUpdater, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(UpdaterPtr updater, newUpdater(d, *config));
  LoggingExclusionId id = expandResourceLoggingExclusion(d, updater->GetResourceType(), updater->GetResourceId()).first;
  core::MutexKVLock lock(core::mutexKV, id.parent());
  Status deleted = updater->DeleteLoggingExclusion(d.Id());
  // The updater returns the service's error inside its own sentence, so this test relies on the
  // cause still being attached to it.
  if (!deleted && !core::isZentaraApiErrorWithCode(deleted.error(), 404)) return deleted;
  d.SetId("");
  return platform::Ok();
}

}  // namespace

// For the folder row and "create" this gives "folders.exclusions.create".
std::string LoggingExclusionUpdater::Method(std::string_view verb) const {
  return Sprintf("%s.exclusions.%s", parent_.collection, verb);
}

// Both parts are quoted, so folder 12 reads as "folders" "12" in the error sentences.
std::string LoggingExclusionUpdater::DescribeResource() const {
  return Sprintf("%q %q", parent_.collection, resourceId_);
}

// The path carries only the parent; the new exclusion's name travels in the body.
Status LoggingExclusionUpdater::CreateLoggingExclusion(const std::string& parent, const json& exclusion) {
  TV_TRY(const core::api::LoggingV2* client, loggingClient(config_));
  TV_TRY_STATUS(checkLoggingPathValue("parent", parent));
  Status st = sendLogging(config_, *client, Method("create"), {.path = {{"parent", parent}}, .body = exclusion});
  if (!st) return Fail(Errorf("Error creating logging exclusion for %s: %w", DescribeResource(), st.error()));
  return platform::Ok();
}

Result<json> LoggingExclusionUpdater::ReadLoggingExclusion(const std::string& id) {
  TV_TRY(const core::api::LoggingV2* client, loggingClient(config_));
  TV_TRY_STATUS(checkLoggingPathValue("exclusion", id));
  // Calls the client directly because the answer is needed, whereas sendLogging reports only a
  // status. The error is wrapped with %w so that Read can still recognize a not-found cause.
  Result<json> got = client->Call(config_.context, Method("get"), {.path = {{"name", id}}});
  if (!got) return Fail(Errorf("Error retrieving logging exclusion for %s: %w", DescribeResource(), got.error()));
  return got;
}

// The mask goes in the query and the body holds the changed fields. Both come from
// expandResourceLoggingExclusionForUpdate, which keeps their keys the same.
Status LoggingExclusionUpdater::UpdateLoggingExclusion(const std::string& id, const json& exclusion,
                                                       const std::string& updateMask) {
  TV_TRY(const core::api::LoggingV2* client, loggingClient(config_));
  TV_TRY_STATUS(checkLoggingPathValue("exclusion", id));
  Status st = sendLogging(config_, *client, Method("patch"),
                          {.path = {{"name", id}}, .query = {{"updateMask", updateMask}}, .body = exclusion});
  if (!st) return Fail(Errorf("Error updating logging exclusion for %s: %w", DescribeResource(), st.error()));
  return platform::Ok();
}

Status LoggingExclusionUpdater::DeleteLoggingExclusion(const std::string& id) {
  TV_TRY(const core::api::LoggingV2* client, loggingClient(config_));
  TV_TRY_STATUS(checkLoggingPathValue("exclusion", id));
  Status st = sendLogging(config_, *client, Method("delete"), {.path = {{"name", id}}});
  if (st) return platform::Ok();
  if (parent_.deleteErrorShowsCause)
    return Fail(Errorf("Error deleting logging exclusion for %s: %w", DescribeResource(), st.error()));
  // The message leaves the cause out but the error still carries it. Without the wrapping, Delete
  // couldn't see a 404 here, and destroying an exclusion that is already gone would fail.
  return Fail(platform::Error(Sprintf("Error deleting logging exclusion for %s.", DescribeResource()))
                  .Wrapping(st.error()));
}

Result<UpdaterPtr> NewLoggingExclusionUpdater(const LoggingExclusionParent& parent, ResourceData& d,
                                              const core::Config& config) {
  TV_TRY(std::string id, loggingParentId(parent.parentId, parent.field, parent.collection, d, config));
  // The updater keeps references to the row and the config, so both must outlive it. In this file
  // it lives no longer than a single operation.
  return UpdaterPtr(new LoggingExclusionUpdater(parent, std::move(id), config));
}

// The kind is checked before any field is set: an id under "projects" given to the folder record
// fails and changes nothing.
Status loggingExclusionIdParseFunc(const LoggingExclusionParent& parent, ResourceData& d, const core::Config& config) {
  TV_TRY(LoggingExclusionId id, parseLoggingExclusionId(d.Id()));
  if (id.resourceType != parent.collection)
    return Fail(Sprintf("Error importing logging exclusion, invalid resourceType %#v", id.resourceType));
  if (parent.parentId == LoggingParentIdForm::kProject) {
    // The provider's own project is left to the read.
    if (id.resourceId != config.Project) return d.Set("project", id.resourceId);
    return platform::Ok();
  }
  // The field takes the parent id alone, without its collection word.
  return d.Set(parent.field, id.resourceId);
}

// The name forces a new exclusion because it is part of the id, and the update record never
// includes it. The map is built on the first call and never freed, so the returned reference stays
// valid until the program ends.
const platform::vz::SchemaMap& LoggingExclusionBaseSchema() {
  using namespace platform::vz;
  static const SchemaMap* schema = new SchemaMap{
      {"name", String().Required().ForceNew()},
      {"filter", String().Required()},
      {"description", String().Optional()},
      {"disabled", Bool().Optional()},
  };
  return *schema;
}

std::shared_ptr<platform::vz::Resource> ResourceLoggingExclusion(const platform::vz::SchemaMap& parentSpecificSchema,
                                                                 newResourceLoggingExclusionUpdaterFunc newUpdaterFunc,
                                                                 resourceIdParserFunc resourceIdParser) {
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = LoggingExclusionBaseSchema();
  // Works on the record's own copy, so the shared base map stays unchanged. A parent field with
  // the same key as a base field would replace it.
  for (const auto& [key, field] : parentSpecificSchema) r->schema.insert_or_assign(key, field);
  // The factory is captured by value, here and in the lambdas below, because the record outlives
  // this call.
  r->create = [newUpdaterFunc](ResourceData& d, const Meta& meta) { return CreateExclusion(newUpdaterFunc, d, meta); };
  // Its name goes in the create's body, and in the paths of the requests after it.
  r->check_create = core::CreateCheckNaming(r->create, {{"name"}});
  r->read = [newUpdaterFunc](ResourceData& d, const Meta& meta) { return Read(newUpdaterFunc, d, meta); };
  r->update = [newUpdaterFunc](ResourceData& d, const Meta& meta) { return Update(newUpdaterFunc, d, meta); };
  r->delete_ = [newUpdaterFunc](ResourceData& d, const Meta& meta) { return Delete(newUpdaterFunc, d, meta); };
  // The importer sends no request of its own. The row's parser sets at most the parent field, and
  // the remaining fields come from a read by the imported id.
  r->importer = [resourceIdParser](ResourceData& d, const Meta& meta) -> Status {
    TV_TRY(const core::Config* config, core::ConfigOf(meta));
    return resourceIdParser(d, *config);
  };
  return r;
}

// The lambdas hold a reference to the row, so it must live as long as the returned record; a
// temporary row would leave them dangling.
std::shared_ptr<platform::vz::Resource> ResourceLoggingExclusion(const LoggingExclusionParent& parent) {
  return ResourceLoggingExclusion(
      parent.schema(),
      [&parent](ResourceData& d, const core::Config& config) { return NewLoggingExclusionUpdater(parent, d, config); },
      [&parent](ResourceData& d, const core::Config& config) {
        return loggingExclusionIdParseFunc(parent, d, config);
      });
}

std::pair<LoggingExclusionId, json> expandResourceLoggingExclusion(const ResourceData& d, std::string resourceType,
                                                                   std::string resourceId) {
  LoggingExclusionId id{{std::move(resourceType), std::move(resourceId), core::Text(d, "name")}};
  json exclusion = json::object();
  // Empty texts are left out of the create record. With name "x", filter "f", no description and
  // disabled false, the body is just the name and the filter.
  for (const char* key : {"name", "description", "filter"})
    if (std::string v = core::Text(d, key); !v.empty()) exclusion[key] = v;
  // Only true is sent; an absent member is read back as false by the flatten function.
  if (Value disabled = d.Get("disabled"); disabled.is_boolean() && disabled.get<bool>()) exclusion["disabled"] = true;
  return {std::move(id), std::move(exclusion)};
}

// Unlike the create record, this one must send empty values, or a field could never be cleared. If
// description goes from "a" to "" and disabled from true to false while filter stays, the body
// holds "" and false under those two keys and the mask is "description,disabled". Without changes
// both are empty.
std::pair<json, std::string> expandResourceLoggingExclusionForUpdate(const ResourceData& d) {
  json exclusion = json::object();
  std::string mask;
  for (const char* key : {"description", "filter", "disabled"}) {
    if (!d.HasChange(key)) continue;
    Value v = d.Get(key);
    if (std::string_view(key) == "disabled")
      exclusion[key] = v.is_boolean() && v.get<bool>();
    else
      exclusion[key] = v.is_string() ? v : Value("");
    mask += (mask.empty() ? "" : ",") + std::string(key);
  }
  return {std::move(exclusion), std::move(mask)};
}

// Missing members become "" or false, the same values create leaves out, so an omitted field
// doesn't come back as a difference. The first failing Set ends the function, leaving the later
// fields unset.
Status flattenResourceLoggingExclusion(ResourceData& d, const json& exclusion) {
  TV_TRY_STATUS(d.Set("name", AnswerMember(exclusion, "name", "")));
  TV_TRY_STATUS(d.Set("description", AnswerMember(exclusion, "description", "")));
  TV_TRY_STATUS(d.Set("filter", AnswerMember(exclusion, "filter", "")));
  return d.Set("disabled", AnswerMember(exclusion, "disabled", false));
}

}  // namespace provider::observability

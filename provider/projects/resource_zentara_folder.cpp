/*
 * Carries out create, read, update, delete and import of a folder through the v2beta1 folder
 * calls. Create and move start long-running operations, which are waited for before the code goes
 * on; a create then takes the folder's name from the finished operation as the id and ends in the
 * read. The later calls address the folder by that id, and clearing it is how read and delete drop
 * the folder from the state. Update marks each change as it succeeds, so a failure halfway keeps
 * what was really done.
 */
#include "provider/projects/resource_zentara_folder.h"

#include <chrono>

#include "platform/format.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

constexpr std::string_view kFoldersPrefix = "folders/";
// Renames and moves are retried for this long whatever the time-outs say.
constexpr platform::Duration kChangeRetry = std::chrono::minutes(1);

Result<const core::api::ResourceManagerV2beta1*> FoldersClient(const core::Config& config) {
  return Client(config.clientResourceManagerV2Beta1, "resource-manager v2beta1");
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceZentaraFolder() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // Neither parent nor display_name forces a new resource, so changing them reaches the update and
  // the folder keeps its id and contents.
  r->schema = {
      {"parent", String().Required()},
      {"display_name", String().Required()},
      {"name", String().Computed()},
      {"lifecycle_state", String().Computed()},
      {"create_time", String().Computed()},
  };
  r->create = resourceZentaraFolderCreate;
  r->read = resourceZentaraFolderRead;
  r->update = resourceZentaraFolderUpdate;
  r->delete_ = resourceZentaraFolderDelete;
  r->importer = resourceZentaraFolderImportState;
  r->timeouts.create = std::chrono::minutes(4);
  r->timeouts.read = std::chrono::minutes(4);
  r->timeouts.update = std::chrono::minutes(4);
  r->timeouts.delete_ = std::chrono::minutes(4);
  return r;
}

// The id is unknown until the operation has finished, so an error before that point leaves no
// folder in the state.
Status resourceZentaraFolderCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::ResourceManagerV2beta1* folders, FoldersClient(*config));
  std::string displayName = Text(d, "display_name");
  std::string parent = Text(d, "parent");

  // The parent goes in the query; the body holds the display name alone.
  Result<json> op = CallWithRetry(*config, *folders, "folders.create",
                                  {.path = {}, .query = {{"parent", parent}}, .body = json{{"displayName", displayName}}},
                                  d.Timeout("create"));
  if (!op) return Fail(Errorf("Error creating folder '%s' in '%s': %w", displayName, parent, op.error()));

  TV_TRY(json opMap, core::ConvertToMap(*op));
  // The call above and this wait each get the create time-out in full, so it bounds the two phases
  // separately and not their sum.
  if (Status waited = core::resourceManagerOperationWaitTime(*config, opMap, "creating folder",
                                                             WaitMinutes(d.Timeout("create")));
      !waited)
    return Fail(Errorf("Error creating folder '%s' in '%s': %w", displayName, parent, waited.error()));

  // The waiter keeps no answer: the finished operation is read once more
  // for the new folder's name.
  TV_TRY(const core::api::ResourceManagerV1* rm, Client(config->clientResourceManager, "resource-manager"));
  // The operation's name comes from the first answer, since the wait hands nothing back.
  Result<json> finished = CallOnce(*config, *rm, "operations.get", {.path = {{"name", Member(*op, "name")}}});
  if (!finished)
    return Fail(Errorf("The folder '%s' has been created but we could not retrieve its id. Delete the folder "
                       "manually and retry or use 'varozudaz import': %w",
                       displayName, finished.error()));
  // An answer that is no object, or has no response member, becomes a null value here and falls
  // through to the last error below.
  const json response = finished->is_object() ? finished->value("response", json()) : json();
  if (response.is_object()) {
    if (auto name = response.find("name"); name != response.end() && name->is_string()) {
      // The id has to be set before the read, which fetches the folder by d.Id().
      d.SetId(name->get<std::string>());
      return resourceZentaraFolderRead(d, meta);
    }
  }
  // The folder exists in the cloud but cannot be recorded, so the user is told how to recover: a
  // plain retry would meet the folder already made.
  return Fail(Sprintf("The folder '%s' has been created but we could not retrieve its id. Delete the folder "
                      "manually and retry or use 'varozudaz import'",
                      displayName));
}

// d supplies only the time-out; the folder fetched is the one in name, which need not be d's id.
Result<json> getZentaraFolder(const std::string& name, const ResourceData& d, const core::Config& config) {
  TV_TRY(const core::api::ResourceManagerV2beta1* folders, FoldersClient(config));
  return CallWithRetry(config, *folders, "folders.get", {.path = {{"name", name}}}, d.Timeout("read"));
}

namespace {
// The members of a folder that the read takes.
constexpr core::MemberCheck kFolderMembers[] = {
    {"lifecycleState", core::Want::kText}, {"name", core::Want::kText},       {"parent", core::Want::kText},
    {"displayName", core::Want::kText},    {"createTime", core::Want::kText},
};
}  // namespace

Status resourceZentaraFolderRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  Result<json> folder = getZentaraFolder(d.Id(), d, *config);
  // Not found clears the id and counts as success; other errors are returned and leave the id in
  // place.
  if (!folder) return core::handleNotFoundError(folder.error(), d, Sprintf("Folder Not Found : %s", d.Id()));

  // The types are checked before anything is taken, so a malformed answer fails without touching
  // the id or the state.
  TV_TRY_STATUS(core::CheckAnswer("Folder", *folder, kFolderMembers));
  std::string state = Member(*folder, "lifecycleState");
  // A folder waiting for deletion still answers the get, for example with "DELETE_REQUESTED". It
  // is treated like a missing one, and the return is a success so that the next plan can make a
  // new folder.
  if (state != "ACTIVE") {
    logPrintf("[WARN] Removing folder '%s' because its state is '%s' (requires 'ACTIVE').", d.Id(), state);
    d.SetId("");
    return platform::Ok();
  }
  TV_TRY_STATUS(d.Set("name", Member(*folder, "name")));
  TV_TRY_STATUS(d.Set("parent", Member(*folder, "parent")));
  TV_TRY_STATUS(d.Set("display_name", Member(*folder, "displayName")));
  TV_TRY_STATUS(d.Set("lifecycle_state", state));
  TV_TRY_STATUS(d.Set("create_time", Member(*folder, "createTime")));
  return platform::Ok();
}

Status resourceZentaraFolderUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::ResourceManagerV2beta1* folders, FoldersClient(*config));
  std::string displayName = Text(d, "display_name");

  // While partial mode is on, an early return keeps only the keys passed to SetPartial. If a
  // rename to "Team B" succeeds and the move then fails, the state holds the new name with the old
  // parent.
  d.Partial(true);
  if (d.HasChange("display_name")) {
    // A rename takes effect with the answer, so unlike the move below it has no operation to wait
    // for.
    Result<json> renamed = CallWithRetry(*config, *folders, "folders.patch",
                                         {.path = {{"name", d.Id()}}, .body = json{{"displayName", displayName}}},
                                         kChangeRetry);
    if (!renamed) return Fail(Errorf("Error updating display_name to '%s': %w", displayName, renamed.error()));
    d.SetPartial("display_name");
  }
  if (d.HasChange("parent")) {
    std::string parent = Text(d, "parent");
    Result<json> op = CallWithRetry(*config, *folders, "folders.move",
                                    {.path = {{"name", d.Id()}}, .body = json{{"destinationParent", parent}}},
                                    kChangeRetry);
    // The message uses the configured name, which by now is the folder's name even if it was
    // changed in this same update.
    if (!op) return Fail(Errorf("Error moving folder '%s' to '%s': %w", displayName, parent, op.error()));
    TV_TRY(json opMap, core::ConvertToMap(*op));
    // The move waits as long as a create may.
    if (Status waited =
            core::resourceManagerOperationWaitTime(*config, opMap, "move folder", WaitMinutes(d.Timeout("create")));
        !waited)
      return Fail(Errorf("Error moving folder '%s' to '%s': %w", displayName, parent, waited.error()));
    // Marked only after the wait: an accepted move may still fail while its operation runs.
    d.SetPartial("parent");
  }
  // Reached only when every requested change went through; from here the whole planned state is
  // kept. No read follows.
  d.Partial(false);
  return platform::Ok();
}

Status resourceZentaraFolderDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::ResourceManagerV2beta1* folders, FoldersClient(*config));
  // The answer is used only for its error; there is no operation to wait for. On a refusal, such
  // as a folder that is not empty, the id stays and the folder remains in the state.
  Result<json> deleted = CallWithRetry(*config, *folders, "folders.delete", {.path = {{"name", d.Id()}}},
                                       d.Timeout("delete"));
  // A folder that is already gone counts as deleted.
  if (!deleted && !GoneOnDelete(deleted.error()))
    return Fail(Errorf("Error deleting folder '%s': %w", Text(d, "display_name"), deleted.error()));
  d.SetId("");
  return platform::Ok();
}

// Sends no request: it only brings the id into the form the folder calls take, and the read after
// the import fetches the rest. An id that already has the prefix is kept, so it is never doubled.
Status resourceZentaraFolderImportState(ResourceData& d, const Meta&) {
  std::string id = d.Id();
  if (!id.starts_with(kFoldersPrefix)) id = Sprintf("%s%s", kFoldersPrefix, id);
  d.SetId(id);
  return d.Set("name", id);
}

}  // namespace provider::projects

/*
 * Manages the one usage export setting of a project through the compute API. Create and delete
 * both go through SetUsageExportBucket, which posts a location or null and then waits for the
 * operation; the read takes the setting out of the project's own record. The project id serves as
 * the resource id. Create ends by running the read, so the state holds what the service reports,
 * not just what was configured.
 */
#include "provider/projects/resource_zentara_project_usage_export_bucket.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

constexpr int kExportWaitMinutes = 4;

// Sets the project's export location (null: switches the export off) and
// waits for the compute operation.
Status SetUsageExportBucket(const core::Config& config, const std::string& project, const json& location,
                            std::string_view activity, const std::function<void()>& accepted = {}) {
  TV_TRY(const core::api::ComputeV1* compute, Client(config.clientCompute, "compute"));
  TV_TRY(json op, CallOnce(config, *compute, "projects.setUsageExportBucket",
                           {.path = {{"project", project}}, .body = location}));
  // Runs after the request was accepted and before the wait, so that a caller can record the id
  // while the operation is still under way. A request that fails has returned above and does not
  // get here.
  if (accepted) accepted();
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, compute->rest(), op, project, activity, kExportWaitMinutes);
}

}  // namespace

Status resourceProjectUsageBucketCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  json location = {{"bucketName", Text(d, "bucket_name")}};
  // An empty prefix is left out of the body instead of being sent as "": with only the bucket
  // "usage-bucket" configured, the body is {"bucketName": "usage-bucket"}. The read at the end
  // then stores the prefix that the service reports.
  if (std::string prefix = Text(d, "prefix"); !prefix.empty()) location["reportNamePrefix"] = prefix;
  // A wait that runs out keeps the id; only an operation that finished with
  // an error clears it.
  if (Status st = SetUsageExportBucket(*config, project, location, "Setting usage export bucket.",
                                       [&] { d.SetId(project); });
      !st) {
    if (core::isOperationFinishedWithError(st.error())) d.SetId("");
    return st;
  }
  TV_TRY_STATUS(d.Set("project", project));
  return resourceProjectUsageBucketRead(d, meta);
}

namespace {
// The members of the answer that the read takes.
constexpr core::MemberCheck kUsageExportMembers[] = {
    {"usageExportLocation", core::Want::kObject},
    {"usageExportLocation.reportNamePrefix", core::Want::kText},
    {"usageExportLocation.bucketName", core::Want::kText},
};
}  // namespace

Status resourceProjectUsageBucketRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(const core::api::ComputeV1* compute, Client(config->clientCompute, "compute"));
  Result<json> record = CallOnce(*config, *compute, "projects.get", {.path = {{"project", project}}});
  if (!record)
    return core::handleNotFoundError(record.error(), d, Sprintf("Project data for project %s", project));
  TV_TRY_STATUS(core::CheckAnswer("Project", *record, kUsageExportMembers));
  // A record without usageExportLocation gives a null json here, so an export that is off takes
  // the branch below and not an error path.
  const json location = record->is_object() ? record->value("usageExportLocation", json()) : json();
  if (!location.is_object()) {
    logPrintf("[WARN] Removing usage export location resource %s because it's not enabled server-side.", project);
    // Clearing the id and returning Ok drops the resource from the state as a normal result of a
    // refresh.
    d.SetId("");
    return platform::Ok();
  }
  TV_TRY_STATUS(d.Set("project", project));
  TV_TRY_STATUS(d.Set("prefix", Member(location, "reportNamePrefix")));
  TV_TRY_STATUS(d.Set("bucket_name", Member(location, "bucketName")));
  return platform::Ok();
}

Status resourceProjectUsageBucketDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  // The null body switches the export off. No callback is passed, as the id is already set and
  // must stay until the operation has ended.
  Status st = SetUsageExportBucket(*config, project, json(nullptr),
                                   "Setting usage export bucket to nil, automatically disabling usage export.");
  // A project that is gone has no export left to switch off.
  if (!st && !GoneOnDelete(st.error())) return st;
  // Reached on success or when the project is gone. Any other error has returned with the id kept,
  // so the delete can be run again.
  d.SetId("");
  return platform::Ok();
}

// The read asks getProject for the project and does not use the id, so the imported id is copied
// into the attribute first.
Status resourceProjectUsageBucketImportState(ResourceData& d, const Meta&) { return d.Set("project", d.Id()); }

// Update is left unset: a changed prefix goes through delete and create, which post null and then
// the new location.
core::WrittenOutOperations projectUsageBucketOperations() {
  core::WrittenOutOperations ops;
  ops.ops.create = resourceProjectUsageBucketCreate;
  ops.ops.read = resourceProjectUsageBucketRead;
  ops.ops.delete_ = resourceProjectUsageBucketDelete;
  ops.ops.importer = resourceProjectUsageBucketImportState;
  return ops;
}

}  // namespace provider::projects

#include "provider/disks/resource_compute_project_metadata.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/format.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"
#include "provider/disks/metadata.h"

namespace provider::disks {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// The fixed wait of the whole-set type's writes.
constexpr int kSetCommonMetadataMinutes = 4;

Result<const core::api::ComputeV1*> ComputeV1(const core::Config& config) {
  if (!config.clientCompute) return Fail("the compute client is not configured");
  return config.clientCompute.get();
}

// Operation ids are unsigned 64-bit numbers, written as texts by the API.
std::uint64_t OperationId(const json& op) {
  auto it = op.find("id");
  if (it == op.end()) return 0;
  if (it->is_number_unsigned() || it->is_number_integer()) return it->get<std::uint64_t>();
  if (!it->is_string()) return 0;
  const std::string& s = it->get_ref<const std::string&>();
  std::uint64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

std::string TextMember(const json& obj, std::string_view key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The members of the project that the metadata reads take (a value of
// another kind reads as its text).
constexpr core::MemberCheck kProjectMetadataMembers[] = {
    {"commonInstanceMetadata.fingerprint", core::Want::kText},
    {"commonInstanceMetadata.items[].key", core::Want::kText},
};

// The project answer, checked.
Status CheckProject(const json& project) {
  TV_TRY(core::AnswerView record, core::AnswerView::Of("Project", project));
  return record.Check(kProjectMetadataMembers);
}

}  // namespace

Result<const core::Config*> metadataConfigOf(const Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config) return Fail("the provider is not configured");
  return config;
}

Result<json> loadProjectForMetadata(const core::Config& config, const std::string& projectID) {
  TV_TRY(const core::api::ComputeV1* compute, ComputeV1(config));
  Result<json> project = compute->Call(config.context, "projects.get", {.path = {{"project", projectID}}});
  if (!project) return Fail(Sprintf("Error loading project '%s': %s", projectID, project.error()));
  TV_TRY_STATUS(CheckProject(*project));
  return std::move(*project);
}

json commonInstanceMetadataOf(const json& project) {
  if (project.is_object())
    if (auto it = project.find("commonInstanceMetadata"); it != project.end() && it->is_object()) return *it;
  return json::object();
}

Status writeCommonInstanceMetadata(const core::Config& config, const json& project, const std::string& projectID,
                                   const json& metadata, std::string_view activity, int timeoutMinutes) {
  TV_TRY(const core::api::ComputeV1* compute, ComputeV1(config));
  Result<json> op = compute->Call(config.context, "projects.setCommonInstanceMetadata",
                                  {.path = {{"project", projectID}}, .body = metadata});
  // The refusal itself, so that a fingerprint mismatch is recognised.
  if (!op) return Fail(op.error());
  logPrintf(std::string("[DEBUG] ") + std::string(activity) + ": %d (%s)", OperationId(*op), TextMember(*op, "selfLink"));
  std::string waitProject = TextMember(project, "name");
  if (waitProject.empty()) waitProject = projectID;
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, compute->rest(), *op, waitProject, activity,
                                        std::max(1, timeoutMinutes));
}

Status resourceComputeProjectMetadataSet(const std::string& projectID, const core::Config& config, json metadata) {
  return MetadataRetryWrapper([&]() -> Status {
    logPrintf("[DEBUG] Loading project service: %s", projectID);
    TV_TRY(json project, loadProjectForMetadata(config, projectID));
    json record = metadata;
    const std::string fingerprint = TextMember(commonInstanceMetadataOf(project), "fingerprint");
    if (fingerprint.empty())
      record.erase("fingerprint");
    else
      record["fingerprint"] = fingerprint;
    return writeCommonInstanceMetadata(config, project, projectID, record, "SetCommonMetadata",
                                       kSetCommonMetadataMinutes);
  });
}

Status resourceComputeProjectMetadataCreateOrUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, metadataConfigOf(meta));
  TV_TRY(std::string projectID, core::getProject(d, *config));
  json record = json::object();
  json items = expandComputeMetadata(core::convertStringMap(d.Get("metadata")));
  if (!items.empty()) record["items"] = std::move(items);
  if (Status s = resourceComputeProjectMetadataSet(projectID, *config, std::move(record)); !s)
    return Fail(Sprintf("SetCommonInstanceMetadata failed: %s", s.error()));
  d.SetId(projectID);
  return resourceComputeProjectMetadataRead(d, meta);
}

Status resourceComputeProjectMetadataRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, metadataConfigOf(meta));
  TV_TRY(const core::api::ComputeV1* compute, ComputeV1(*config));
  const std::string projectID = d.Id();
  Result<json> project = compute->Call(config->context, "projects.get", {.path = {{"project", projectID}}});
  if (!project)
    return core::handleNotFoundError(project.error(), d, Sprintf("Project metadata for project %q", projectID));
  TV_TRY_STATUS(CheckProject(*project));
  if (Status s = d.Set("metadata", flattenMetadata(commonInstanceMetadataOf(*project))); !s)
    return Fail(Sprintf("Error setting metadata: %s", s.error()));
  TV_TRY_STATUS(d.Set("project", projectID));
  return platform::Ok();
}

Status resourceComputeProjectMetadataDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, metadataConfigOf(meta));
  TV_TRY(std::string projectID, core::getProject(d, *config));
  if (Status s = resourceComputeProjectMetadataSet(projectID, *config, json::object()); !s)
    return Fail(Sprintf("SetCommonInstanceMetadata failed: %s", s.error()));
  return resourceComputeProjectMetadataRead(d, meta);
}

core::WrittenOutOperations resourceComputeProjectMetadataOperations() {
  core::WrittenOutOperations ops;
  ops.ops.create = resourceComputeProjectMetadataCreateOrUpdate;
  ops.ops.read = resourceComputeProjectMetadataRead;
  ops.ops.update = resourceComputeProjectMetadataCreateOrUpdate;
  ops.ops.delete_ = resourceComputeProjectMetadataDelete;
  return ops;
}

}  // namespace provider::disks

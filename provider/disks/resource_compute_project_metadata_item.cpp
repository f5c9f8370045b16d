#include "provider/disks/resource_compute_project_metadata_item.h"

#include <chrono>

#include "platform/format.h"
#include "platform/vz/resource.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/utils.h"
#include "provider/disks/metadata.h"
#include "provider/disks/resource_compute_project_metadata.h"

namespace provider::disks {

using nlohmann::json;
using platform::Fail;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

int Minutes(const ResourceData& d, std::string_view op) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(d.Timeout(op)).count());
}

using provider::core::Text;

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceComputeProjectMetadataItem() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"key", String().Required().ForceNew()},
      {"value", String().Required()},
      {"project", String().Optional().Computed().ForceNew()},
  };
  r->create = resourceComputeProjectMetadataItemCreate;
  r->read = resourceComputeProjectMetadataItemRead;
  r->update = resourceComputeProjectMetadataItemUpdate;
  r->delete_ = resourceComputeProjectMetadataItemDelete;
  r->importer = ImportStatePassthrough;
  r->timeouts.create = std::chrono::minutes(7);
  r->timeouts.update = std::chrono::minutes(7);
  r->timeouts.delete_ = std::chrono::minutes(7);
  return r;
}

Status updateComputeCommonInstanceMetadata(const core::Config& config, const std::string& projectID,
                                           const std::string& key, const std::optional<std::string>& afterVal,
                                           int timeoutMinutes, metadataPresentBehavior failIfPresent) {
  return MetadataRetryWrapper([&]() -> Status {
    logPrintf("[DEBUG] Loading project metadata: %s", projectID);
    TV_TRY(json project, loadProjectForMetadata(config, projectID));
    const json current = commonInstanceMetadataOf(project);
    std::map<std::string, std::string> md = flattenMetadataBeta(current);

    if (auto it = md.find(key); it != md.end()) {
      if (failIfPresent == metadataPresentBehavior::failIfPresent)
        return Fail(Sprintf("key %q already present in metadata for project %q. Use `varozudaz import` to manage it "
                            "with Varozudaz",
                            key, projectID));
      if (afterVal && *afterVal == it->second) return platform::Ok();
    } else if (!afterVal) {
      return platform::Ok();
    }

    if (afterVal)
      md[key] = *afterVal;
    else
      md.erase(key);

    json record = json::object();
    json items = expandComputeMetadata(md);
    if (!items.empty()) record["items"] = std::move(items);
    if (auto fp = current.find("fingerprint"); fp != current.end() && fp->is_string() && !fp->get<std::string>().empty())
      record["fingerprint"] = *fp;
    return writeCommonInstanceMetadata(config, project, projectID, record, "SetCommonInstanceMetadata",
                                       timeoutMinutes);
  });
}

Status resourceComputeProjectMetadataItemCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, metadataConfigOf(meta));
  TV_TRY(std::string projectID, core::getProject(d, *config));
  const std::string key = Text(d, "key");
  TV_TRY_STATUS(updateComputeCommonInstanceMetadata(*config, projectID, key, Text(d, "value"), Minutes(d, "create"),
                                                    metadataPresentBehavior::failIfPresent));
  d.SetId(key);
  return platform::Ok();
}

Status resourceComputeProjectMetadataItemRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, metadataConfigOf(meta));
  TV_TRY(std::string projectID, core::getProject(d, *config));
  logPrintf("[DEBUG] Loading project metadata: %s", projectID);
  TV_TRY(json project, loadProjectForMetadata(*config, projectID));
  std::map<std::string, std::string> md = flattenMetadataBeta(commonInstanceMetadataOf(project));
  auto it = md.find(d.Id());
  if (it == md.end()) {
    // The key was removed outside.
    d.SetId("");
    return platform::Ok();
  }
  TV_TRY_STATUS(d.Set("project", projectID));
  TV_TRY_STATUS(d.Set("key", d.Id()));
  TV_TRY_STATUS(d.Set("value", it->second));
  return platform::Ok();
}

Status resourceComputeProjectMetadataItemUpdate(ResourceData& d, const Meta& meta) {
  if (!d.HasChange("value")) return platform::Ok();
  TV_TRY(const core::Config* config, metadataConfigOf(meta));
  TV_TRY(std::string projectID, core::getProject(d, *config));
  return updateComputeCommonInstanceMetadata(*config, projectID, Text(d, "key"), Text(d, "value"),
                                             Minutes(d, "update"), metadataPresentBehavior::overwritePresent);
}

Status resourceComputeProjectMetadataItemDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, metadataConfigOf(meta));
  TV_TRY(std::string projectID, core::getProject(d, *config));
  TV_TRY_STATUS(updateComputeCommonInstanceMetadata(*config, projectID, Text(d, "key"), std::nullopt,
                                                    Minutes(d, "delete"), metadataPresentBehavior::overwritePresent));
  d.SetId("");
  return platform::Ok();
}

}  // namespace provider::disks

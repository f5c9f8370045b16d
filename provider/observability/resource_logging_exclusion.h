// Log exclusions: one generic resource (ResourceLoggingExclusion) over an
// updater per kind of parent (ResourceLoggingExclusionUpdater), which knows
// the parent's id and sends the requests of that parent's collection of the
// typed logging client. The resource owns the field set, the id, the lock
// and the conversions.
//
// The four kinds are rows (LoggingExclusionParent, one header each:
// logging_exclusion_billing_account.h, _folder.h, _organization.h,
// _project.h); LoggingExclusionUpdater is the updater of a row.
//
// Create, update and delete hold the provider-wide lock of the parent
// ("projects/p"), the read that ends them included; reads take none.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/observability/logging_utils.h"

namespace provider::core {
struct Config;
}

namespace provider::observability {

// The exclusions of one parent.
class ResourceLoggingExclusionUpdater {
 public:
  virtual ~ResourceLoggingExclusionUpdater() = default;
  // parent: "organizations/5".
  virtual platform::Status CreateLoggingExclusion(const std::string& parent, const nlohmann::json& exclusion) = 0;
  virtual platform::Status DeleteLoggingExclusion(const std::string& id) = 0;
  // "%q %q" of the collection word and the parent id.
  virtual std::string DescribeResource() const = 0;
  virtual std::string GetResourceId() const = 0;
  virtual std::string GetResourceType() const = 0;
  virtual platform::Result<nlohmann::json> ReadLoggingExclusion(const std::string& id) = 0;
  virtual platform::Status UpdateLoggingExclusion(const std::string& id, const nlohmann::json& exclusion,
                                                  const std::string& updateMask) = 0;
};

using newResourceLoggingExclusionUpdaterFunc =
    std::function<platform::Result<std::unique_ptr<ResourceLoggingExclusionUpdater>>(platform::vz::ResourceData& d,
                                                                                     const core::Config& config)>;
// Checks an import id (d.Id()) and sets the parent field from it.
using resourceIdParserFunc = std::function<platform::Status(platform::vz::ResourceData& d, const core::Config& config)>;

// What tells the four kinds apart.
struct LoggingExclusionParent {
  std::string_view type;        // "zentara_logging_folder_exclusion"
  std::string_view field;       // "folder"
  std::string_view collection;  // "folders": the typed-client methods "folders.exclusions.<verb>"
  LoggingParentIdForm parentId;
  // A failed delete shows the service's error after its sentence (the
  // project's); the others show the sentence alone and carry the error.
  bool deleteErrorShowsCause;
  // The one-entry field set of the parent field.
  const platform::vz::SchemaMap& (*schema)();
};

// The updater of a row: the parent's collection word and id, and the
// provider's Config (shared, not owned).
class LoggingExclusionUpdater final : public ResourceLoggingExclusionUpdater {
 public:
  LoggingExclusionUpdater(const LoggingExclusionParent& parent, std::string resourceId, const core::Config& config)
      : parent_(parent), resourceId_(std::move(resourceId)), config_(config) {}

  platform::Status CreateLoggingExclusion(const std::string& parent, const nlohmann::json& exclusion) override;
  platform::Status DeleteLoggingExclusion(const std::string& id) override;
  std::string DescribeResource() const override;
  std::string GetResourceId() const override { return resourceId_; }
  std::string GetResourceType() const override { return std::string(parent_.collection); }
  platform::Result<nlohmann::json> ReadLoggingExclusion(const std::string& id) override;
  platform::Status UpdateLoggingExclusion(const std::string& id, const nlohmann::json& exclusion,
                                          const std::string& updateMask) override;

 private:
  std::string Method(std::string_view verb) const;
  const LoggingExclusionParent& parent_;
  std::string resourceId_;
  const core::Config& config_;
};

// The constructor of a row's updater; only the project's can fail ("%s:
// required field is not set" without a project).
platform::Result<std::unique_ptr<ResourceLoggingExclusionUpdater>> NewLoggingExclusionUpdater(
    const LoggingExclusionParent& parent, platform::vz::ResourceData& d, const core::Config& config);
// The import id parser of a row: the id's collection word must be the row's
// ("Error importing logging exclusion, invalid resourceType %#v"); the
// parent field takes the parent id (the project only when it is not the
// provider's).
platform::Status loggingExclusionIdParseFunc(const LoggingExclusionParent& parent, platform::vz::ResourceData& d,
                                             const core::Config& config);

// The fields every exclusion has: name, filter, description, disabled.
const platform::vz::SchemaMap& LoggingExclusionBaseSchema();

// The record of one kind.
std::shared_ptr<platform::vz::Resource> ResourceLoggingExclusion(const platform::vz::SchemaMap& parentSpecificSchema,
                                                                 newResourceLoggingExclusionUpdaterFunc newUpdaterFunc,
                                                                 resourceIdParserFunc resourceIdParser);
// The record of a row.
std::shared_ptr<platform::vz::Resource> ResourceLoggingExclusion(const LoggingExclusionParent& parent);

// The id and the create record of the configured exclusion under a parent.
std::pair<LoggingExclusionId, nlohmann::json> expandResourceLoggingExclusion(const platform::vz::ResourceData& d,
                                                                             std::string resourceType,
                                                                             std::string resourceId);
// The record of the changed fields (each sent even when empty) and their mask.
std::pair<nlohmann::json, std::string> expandResourceLoggingExclusionForUpdate(const platform::vz::ResourceData& d);
platform::Status flattenResourceLoggingExclusion(platform::vz::ResourceData& d, const nlohmann::json& exclusion);

}  // namespace provider::observability

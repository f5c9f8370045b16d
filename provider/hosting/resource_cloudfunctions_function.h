// The resource type zentara_cloudfunctions_function: one cloud function (a
// runtime and an entry point, its source an archive object or a source
// repository, triggered over HTTPS or by another resource's events),
// written over the cloud functions client. The cloud-function data source
// reuses the schema and the read.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::core {
struct Config;
}

namespace provider::hosting {

std::shared_ptr<platform::vz::Resource> resourceCloudFunctionsFunction();

platform::Status resourceCloudFunctionsCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// Fills every field from the id alone; a function that is gone clears the
// id without an error.
platform::Status resourceCloudFunctionsRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceCloudFunctionsUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceCloudFunctionsDestroy(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

struct cloudFunctionId {
  std::string Project;
  std::string Region;
  std::string Name;

  // "projects/P/locations/R/functions/N"
  std::string cloudFunctionName() const;
  // "projects/P/locations/R"
  std::string locationId() const;
};

// The id in one of its three forms, whole: the full name, "P/R/N" or the
// bare name (project and region from the provider). The parts are stored in
// `project`, `region` and `name`.
platform::Result<cloudFunctionId> parseCloudFunctionId(platform::vz::ResourceData& d, const core::Config& config);

// The event trigger record of the `event_trigger` list; nothing for an empty
// list or block. A bare resource is completed after the event type's prefix.
std::optional<nlohmann::json> expandEventTrigger(const nlohmann::json& list, const std::string& project);

// Validators and the diff suppressor of the type.
platform::vz::Diagnostics validateResourceCloudFunctionsFunctionName(const nlohmann::json& v, const std::string& key);
platform::vz::Diagnostics validateCloudFunctionsMemory(const nlohmann::json& v, const std::string& key);
platform::vz::Diagnostics labelKeyValidator(const nlohmann::json& v, const std::string& key);
// The stored value ends with the configured one ("b", "buckets/b" against
// "projects/p/buckets/b").
bool compareSelfLinkOrResourceNameWithMultipleParts(const std::string& key, const std::string& old_value,
                                                    const std::string& new_value,
                                                    const platform::vz::ResourceDataAccess* d);

}  // namespace provider::hosting

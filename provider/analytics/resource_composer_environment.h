// The resource type zentara_composer_environment: one environment of the
// managed workflow service (the composer API, v1beta1): its node pool, its
// Airflow software settings, an optional private network set-up and its
// labels, written over the typed client `clientComposer`. Every create,
// patch and delete runs an operation; the PyPI packages go by a PATCH after
// the create, and an update is one PATCH per changed field.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::core {
struct Config;
}

namespace provider::analytics {

std::shared_ptr<platform::vz::Resource> resourceComposerEnvironment();

platform::Status resourceComposerEnvironmentCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComposerEnvironmentRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComposerEnvironmentUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComposerEnvironmentDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComposerEnvironmentImport(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The environment's names: "projects/P/locations/R/environments/E" and its
// parent "projects/P/locations/R".
struct composerEnvironmentName {
  std::string Project, Region, Environment;
  std::string resourceName() const;
  std::string parentName() const;
};
platform::Result<composerEnvironmentName> resourceComposerEnvironmentName(const platform::vz::ResourceDataAccess& d,
                                                                          const core::Config& config);

// Validators: every name that fails gives its error.
platform::vz::Diagnostics validateComposerEnvironmentPypiPackages(const nlohmann::json& v, const std::string& key);
platform::vz::Diagnostics validateComposerEnvironmentEnvVariables(const nlohmann::json& v, const std::string& key);
platform::vz::Diagnostics validateServiceAccountRelativeNameOrEmail(const nlohmann::json& v, const std::string& key);

// Diff suppressors (old: the stored value, new: the configured one).
bool composerImageVersionDiffSuppress(const std::string& key, const std::string& old_value,
                                      const std::string& new_value, const platform::vz::ResourceDataAccess* d);
bool compareServiceAccountEmailToLink(const std::string& key, const std::string& old_value,
                                      const std::string& new_value, const platform::vz::ResourceDataAccess* d);

// Whether two version texts name the same version (1.10 is 1.10.0); a text
// that is no version is the error.
platform::Result<bool> versionsEqual(const std::string& a, const std::string& b);

// The machine type's relative link in the node zone (the last segment of
// the expanded zone): a bare name is resolved there, a link into another
// zone is refused.
platform::Result<std::string> expandComposerEnvironmentMachineType(const std::string& value,
                                                                   const std::string& expandedZone,
                                                                   const platform::vz::ResourceDataAccess& d,
                                                                   const core::Config& config);

// The EnvironmentConfig record of the `config` block (null when no block is
// given), its empty members left out.
platform::Result<nlohmann::json> expandComposerEnvironmentConfig(const nlohmann::json& v,
                                                                 const platform::vz::ResourceDataAccess& d,
                                                                 const core::Config& config);
// The `config` list of one block from an answer's EnvironmentConfig (empty
// when it has none).
nlohmann::json flattenComposerEnvironmentConfig(const nlohmann::json& cfg);

}  // namespace provider::analytics

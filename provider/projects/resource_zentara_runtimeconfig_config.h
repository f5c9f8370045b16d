// The resource type zentara_runtimeconfig_config: a named configuration of
// the runtime configuration store in a project. The id is its full name
// "projects/<project>/configs/<name>".
//
// Reads keep a 404 as an error, as the store's types always have: a
// configuration deleted outside fails the read instead of leaving the state.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace re2 {
class RE2;
}

namespace provider::projects {

// "^projects/([^/]+)/configs/(.+)$": the project and the short name.
const re2::RE2& runtimeConfigFullName();

std::shared_ptr<platform::vz::Resource> resourceRuntimeconfigConfig();

platform::Status resourceRuntimeconfigConfigCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceRuntimeconfigConfigRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceRuntimeconfigConfigUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceRuntimeconfigConfigDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceRuntimeconfigConfigImport(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// (project, name) of a full name, or "Given full name doesn't match expected
// regexp; fullname = '%s'".
platform::Result<std::pair<std::string, std::string>> resourceRuntimeconfigParseFullName(const std::string& fullName);

}  // namespace provider::projects

// The resource type zentara_runtimeconfig_variable: one variable of a
// runtime configuration, holding text or a value of bytes (in the API's text
// form, passed through unchanged). The id is its full name
// "projects/<project>/configs/<config>/variables/<name>"; the name may hold
// "/", and the importer takes all of it.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::projects {

std::shared_ptr<platform::vz::Resource> resourceRuntimeconfigVariable();

platform::Status resourceRuntimeconfigVariableCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceRuntimeconfigVariableRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceRuntimeconfigVariableUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceRuntimeconfigVariableDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceRuntimeconfigVariableImport(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// (project, configuration, variable name) of a full name.
platform::Result<std::tuple<std::string, std::string, std::string>> resourceRuntimeconfigVariableParseFullName(
    const std::string& fullName);

// The variable record (full name and text, or full name and value) and the
// configuration's short name; "You must specify one of value or text." when
// neither is set.
platform::Result<std::pair<nlohmann::json, std::string>> newRuntimeconfigVariableFromResourceData(
    const platform::vz::ResourceData& d, const std::string& project);

platform::Status setRuntimeConfigVariableToResourceData(platform::vz::ResourceData& d, const nlohmann::json& variable);

}  // namespace provider::projects

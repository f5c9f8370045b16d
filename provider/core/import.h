// Import by id: matching an import id against a resource type's id forms
// (patterns with named groups, fullest first) and filling the named fields,
// with the project, region and zone completed from the provider.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/vz/types.h"

namespace provider::core {

struct Config;
using platform::Result;
using platform::Status;
using platform::vz::ResourceDataAccess;

// Matches d's id against idRegexes in order and sets the groups of the first
// match as fields; then fills defaults for what the first pattern names.
Status parseImportId(const std::vector<std::string>& idRegexes, ResourceDataAccess& d, const Config& config);

// Sets "project", "region" and "zone" when idRegex names them and d lacks them.
Status setDefaultValues(const std::string& idRegex, ResourceDataAccess& d, const Config& config);

// The groups of the first pattern that matches id, completed with the
// defaults that the first pattern names.
Result<std::map<std::string, std::string>> getImportIdQualifiers(const std::vector<std::string>& idRegexes,
                                                                 const ResourceDataAccess& d, const Config& config,
                                                                 const std::string& id);

// Like setDefaultValues, into a map; a failed lookup gives the empty text.
Result<std::map<std::string, std::string>> getDefaultValues(const std::string& idRegex, const ResourceDataAccess& d,
                                                            const Config& config);

}  // namespace provider::core

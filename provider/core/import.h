// Import by id: matching an import id against a resource type's id forms
// (patterns with named groups, fullest first) and filling the named fields,
// with the project, region and zone completed from the provider.
#pragma once

#include <functional>
#include <map>
#include <optional>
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

// Who watches the id forms that imports try: each list of patterns (named
// groups, tried in order) that a parse of an id is about to try, with the
// text it tries them on. The checks that import an object by every form its
// importer accepts derive the forms from what they see; nothing else installs
// one. The observer belongs to the calling thread; installing one returns
// the one it replaces (nullptr for none).
using ImportFormsObserver = std::function<void(const std::vector<std::string>& patterns, const std::string& text)>;
ImportFormsObserver ObserveImportForms(ImportFormsObserver observer);
// Shows the observer a list of forms about to be tried on text (no observer:
// nothing happens).
void NoteImportForms(const std::vector<std::string>& patterns, const std::string& text);
// Whether the calling thread has an observer (a parser whose forms are not
// patterns need not spell them out for nobody).
bool ObservingImportForms();

// The groups of the first pattern found in text, as an import reads an id,
// without defaults and without logging or observing: none when no pattern
// matches or one does not compile. For comparing two texts that name one
// object.
std::optional<std::map<std::string, std::string>> findImportIdGroups(const std::vector<std::string>& idRegexes,
                                                                     const std::string& text);

// Like setDefaultValues, into a map; a failed lookup gives the empty text.
Result<std::map<std::string, std::string>> getDefaultValues(const std::string& idRegex, const ResourceDataAccess& d,
                                                            const Config& config);

}  // namespace provider::core

// Values of the provider core that are made once when the program starts and
// only read afterwards: compiled patterns, the service-name alias maps, the
// service-account patterns, the default OAuth scopes and the "folders/"
// prefix suppressor. (The keyed lock table is in mutexkv.h, the endpoint
// entries in endpoints.h.)
//
// Each value is reached through a function so that it is complete whenever it
// is read, also from another value's initialiser; all of them are built in a
// fixed order by BuildStartupValues, which the provider runs when it is made,
// before any provider operation (and not at program start: the patterns
// alone would take most of the start-up of commands that never use them).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/vz/types.h"

namespace re2 {
class RE2;
}

namespace provider::core {

// Builds every value below once, in dependency order, so that a pattern that
// does not compile stops the program before any provider work starts, then
// runs the steps registered with AtProviderStart. Later calls do nothing.
void BuildStartupValues();

// Registers a step that builds the start-up values of a resource group, run
// by BuildStartupValues (in the order of registration, each value building
// what it needs on first use); returns true, for a namespace-scope
// registration:
//   [[maybe_unused]] const bool kBuilt = core::AtProviderStart([] { ... });
bool AtProviderStart(void (*step)());

// "apps/{project id}/operations/(.*)": group 1 is the operation id.
const re2::RE2& ambrinOperationIdRegexp();

// Service names are a short word, a dot and the service host suffix.
const std::map<std::string, std::string>& renamedServices();                        // old -> new
const std::map<std::string, std::string>& renamedServicesByNewServiceNames();       // new -> old
const std::map<std::string, std::string>& renamedServicesByOldAndNewServiceNames();  // both ways

// Service-account patterns (texts; compile with cachedRegexp).
struct ServiceAccountPatterns {
  std::string ServiceAccountLinkRegexPrefix;
  std::string ProjectNameInDNSFormRegex;
  std::string ServiceDefaultAccountNameRegex;
  std::string ServiceAccountKeyNameRegex;
  std::string CreatedServiceAccountNameRegex;
  std::vector<std::string> PossibleServiceAccountNames;
  std::string ServiceAccountLinkRegex;
};
const ServiceAccountPatterns& serviceAccountPatterns();

// The scopes asked for when the provider names none.
const std::vector<std::string>& defaultClientScopes();

// optionalPrefixSuppress for "folders/".
const platform::vz::SchemaDiffSuppressFunc& folderPrefixSuppress();

// The parent domain of the service-account e-mail domain (without its first label).
std::string serviceAccountEmailParentDomain();

}  // namespace provider::core

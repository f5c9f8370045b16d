/*
 * Builds the core's shared constant values, each inside a function on its first use, and keeps
 * them for the life of the process. Because one value reaches another through its function,
 * whatever it depends on is complete by then. BuildStartupValues forces them early in one pass and
 * then runs the steps that other code has registered through AtProviderStart.
 */
#include "provider/core/package_values.h"

#include <re2/re2.h>

#include "platform/constants.h"
#include "platform/format.h"
#include "provider/core/endpoints.h"
#include "provider/core/mutexkv.h"
#include "provider/core/patterns.h"
#include "provider/core/regexp.h"
#include "provider/core/text.h"
#include "provider/core/validation.h"

namespace provider::core {

using platform::constants::ServiceHostSuffix;

const re2::RE2& ambrinOperationIdRegexp() {
  static const re2::RE2& re = mustCompile("apps/" TV_PROJECT_ID_PATTERN "/operations/(.*)");
  return re;
}

const std::map<std::string, std::string>& renamedServices() {
  // Allocated once and not freed, so references to it stay valid even while other static objects
  // are destroyed at exit.
  static const auto* m = new std::map<std::string, std::string>{
      {platform::Sprintf("stavrum-json.%s", ServiceHostSuffix), platform::Sprintf("stavrum.%s", ServiceHostSuffix)}};
  return *m;
}

const std::map<std::string, std::string>& renamedServicesByNewServiceNames() {
  static const auto* m = [] {
    auto* out = new std::map<std::string, std::string>;
    for (const auto& [k, v] : renamedServices()) (*out)[v] = k;
    return out;
  }();
  return *m;
}

const std::map<std::string, std::string>& renamedServicesByOldAndNewServiceNames() {
  static const auto* m = [] {
    auto* out = new std::map<std::string, std::string>;
    for (const auto& [k, v] : renamedServices()) (*out)[k] = v;
    // Old and new names share one map, so a name that was both an old and a new one would keep the
    // entry written here.
    for (const auto& [k, v] : renamedServicesByNewServiceNames()) (*out)[k] = v;
    return out;
  }();
  return *m;
}

std::string serviceAccountEmailParentDomain() {
  std::string_view d = platform::constants::ServiceAccountEmailDomain;
  // Cuts at the first dot: "a.b.c" gives "b.c", and a domain without a dot gives an empty string.
  size_t dot = d.find('.');
  return std::string(dot == std::string_view::npos ? std::string_view() : d.substr(dot + 1));
}

const ServiceAccountPatterns& serviceAccountPatterns() {
  static const auto* p = [] {
    auto* out = new ServiceAccountPatterns;
    const std::string parent = serviceAccountEmailParentDomain();
    std::string escapedDomain;
    for (char c : platform::constants::ServiceAccountEmailDomain) {
      // A bare dot in a pattern matches any character, so each dot of the domain gets a backslash:
      // "a.b" becomes "a\.b".
      if (c == '.') escapedDomain += '\\';
      escapedDomain += c;
    }
    out->ServiceAccountLinkRegexPrefix =
        "projects/(?:(?:[-a-z0-9]{1,63}\\.)*(?:[a-z](?:[-a-z0-9]{0,61}[a-z0-9])?):)?(?:[0-9]{1,19}|(?:[a-z0-9](?:[-"
        "a-z0-9]{0,61}[a-z0-9])?)|-)/serviceAccounts/";
    out->ProjectNameInDNSFormRegex = "[-a-z0-9\\.]{1,63}";
    out->ServiceDefaultAccountNameRegex = concat({ProjectIDPattern, "@[a-z]+.", parent, "$"});
    // The prefix has only non-capturing groups, which makes group 1 the account and group 2 the
    // key. A capturing group added to the prefix would shift both.
    out->ServiceAccountKeyNameRegex = concat({out->ServiceAccountLinkRegexPrefix, "(.+)/keys/(.+)"});
    // One letter, 4 to 28 characters and a closing letter or digit make a name of 6 to 30
    // characters.
    out->CreatedServiceAccountNameRegex = concat({platform::Sprintf("[a-z](?:[-a-z0-9]{%d,%d}[a-z0-9])", 4, 28), "@",
                                                  out->ProjectNameInDNSFormRegex, "\\.", escapedDomain, "$"});
    out->PossibleServiceAccountNames = {out->ServiceDefaultAccountNameRegex, out->CreatedServiceAccountNameRegex,
                                        concat({"[0-9]{1,20}-compute@developer.", parent})};
    std::string alternatives;
    for (const std::string& n : out->PossibleServiceAccountNames) {
      if (!alternatives.empty()) alternatives += '|';
      alternatives += n;
    }
    // The parentheses keep the prefix in front of every alternative; without them it would belong
    // to the first one only.
    out->ServiceAccountLinkRegex = concat({out->ServiceAccountLinkRegexPrefix, "(", alternatives, ")"});
    return out;
  }();
  return *p;
}

const std::vector<std::string>& defaultClientScopes() {
  static const auto* s = [] {
    auto* out = new std::vector<std::string>;
    for (const char* path :
         {"compute", "cloud-platform", "ndev.clouddns.readwrite", "devstorage.full_control", "userinfo.email"})
      out->push_back(std::string(platform::constants::OAuthScopePrefix) + path);
    return out;
  }();
  return *s;
}

const platform::vz::SchemaDiffSuppressFunc& folderPrefixSuppress() {
  static const auto* f = new platform::vz::SchemaDiffSuppressFunc(optionalPrefixSuppress("folders/"));
  return *f;
}

namespace {

std::vector<void (*)()>& StartupSteps() {
  // Registrations run while namespace-scope objects are being initialised, in no fixed order
  // between source files. A local static exists by the first push_back, whichever file comes
  // first.
  static auto* steps = new std::vector<void (*)()>;
  return *steps;
}

}  // namespace

bool AtProviderStart(void (*step)()) {
  StartupSteps().push_back(step);
  return true;
}

void BuildStartupValues() {
  // The initialiser of a local static runs once, even with several threads calling, and the others
  // wait for it. A step must therefore not call BuildStartupValues again, nor register further
  // steps while the loop below walks the vector.
  static const bool built = [] {
    ambrinOperationIdRegexp();
    folderPrefixSuppress();
    CustomEndpointEntries();
    renamedServicesByOldAndNewServiceNames();
    for (const std::string& p : {serviceAccountPatterns().ServiceAccountKeyNameRegex,
                                 serviceAccountPatterns().ServiceAccountLinkRegex})
      mustCompile(p);
    defaultClientScopes();
    // Steps come last, so they find the core's values already built; one registered after this
    // point is not run.
    for (void (*step)() : StartupSteps()) step();
    return true;
  }();
  (void)built;
}

}  // namespace provider::core

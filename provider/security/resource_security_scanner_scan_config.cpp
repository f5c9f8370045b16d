/*
 * Describes the security scan resource as constant tables, which the engine in provider/core reads
 * to check a configuration, build requests and take in answers. The field tables are nested from
 * the inside out: account fields go into authentication, which goes with the schedule into the
 * scan's own table. The descriptor at the end joins that table to the URLs, the update form and
 * the import patterns. The two password functions are named by the account tables and replace what
 * the service answers with the configured value.
 */
#include "provider/security/resource_security_scanner_scan_config.h"

#include <nlohmann/json.hpp>

#include "platform/vz/resource_data.h"
#include "provider/core/utils.h"

namespace provider::security {

using namespace core;

namespace {

// The empty string is listed so that `user_agent = ""` passes. Case counts: "corvel_linux" is
// refused.
constexpr std::string_view kUserAgents[] = {"USER_AGENT_UNSPECIFIED", "CORVEL_LINUX", "CORVEL_PAVONET",
                                            "SAFARI_IPHONE", ""};
constexpr std::string_view kExportModes[] = {"ENABLED", "DISABLED", ""};
// Both account blocks name this same list, so an authentication block with neither is refused,
// while one with both passes.
constexpr std::string_view kAccounts[] = {"authentication.0.zentara_account", "authentication.0.custom_account"};

// A changed username is patched in place as part of authentication; a changed password replaces
// the scan. The password's function is defined further down, so this table relies on its
// declaration in the header.
constexpr Field kZentaraAccountFields[] = {
    {.key = "username", .flags = F::Required, .description = "The account's user name."},
    {.key = "password", .flags = F::Required | F::ForceNew | F::Sensitive,
     .flatten = CustomFlatten(flattenSecurityScannerScanConfigAuthenticationZentaraAccountPassword),
     .description = "The account's password; kept as configured, never read from the service."},
};
constexpr Field kCustomAccountFields[] = {
    {.key = "username", .flags = F::Required, .description = "The account's user name."},
    {.key = "password", .flags = F::Required | F::ForceNew | F::Sensitive,
     .flatten = CustomFlatten(flattenSecurityScannerScanConfigAuthenticationCustomAccountPassword),
     .description = "The account's password; kept as configured, never read from the service."},
    {.key = "login_url", .flags = F::Required, .description = "The URL of the site's login form."},
};
// Each account list holds at most one item, which is why the password functions can read index 0
// of it.
constexpr Field kAuthenticationFields[] = {
    {.key = "zentara_account", .kind = Kind::kList, .flags = F::Optional, .nested = kZentaraAccountFields,
     .max_items = 1, .at_least_one_of = kAccounts,
     .description = "An account of the maker's identity service."},
    {.key = "custom_account", .kind = Kind::kList, .flags = F::Optional, .nested = kCustomAccountFields,
     .max_items = 1, .at_least_one_of = kAccounts,
     .description = "An account of the scanned site's own login form."},
};
// The interval is required within the block, so `{"interval_duration_days": 7}` is a complete
// schedule and an empty block is not.
constexpr Field kScheduleFields[] = {
    // The service answers the time it chose: a schedule without one takes it.
    {.key = "schedule_time", .flags = F::Optional | F::Computed,
     .description = "When the next run starts; the service sets it after each run, and without it runs at once."},
    {.key = "interval_duration_days", .kind = Kind::kInt, .flags = F::Required,
     .description = "Days between runs."},
};
// Fields with a default are sent even when left out: a scan with only a name and starting URLs
// also sends maxQps 15, userAgent CORVEL_LINUX and exportToSkeld ENABLED.
constexpr Field kScanConfigFields[] = {
    {.key = "display_name", .flags = F::Required, .description = "The scan's display name."},
    {.key = "max_qps", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(15),
     .validate = IntBetween(5, 20), .description = "The scan's highest request rate, 5 to 20 queries a second."},
    {.key = "starting_urls", .kind = Kind::kList, .flags = F::Required,
     .description = "The URLs the crawl starts from."},
    {.key = "authentication", .kind = Kind::kList, .flags = F::Optional, .nested = kAuthenticationFields,
     .max_items = 1, .description = "The account the scan signs in with."},
    {.key = "user_agent", .flags = F::Optional, .def = DefaultString("CORVEL_LINUX"), .validate = OneOf(kUserAgents),
     .description = "The user agent the scan presents."},
    {.key = "blacklist_patterns", .kind = Kind::kList, .flags = F::Optional,
     .description = "URL patterns the crawl leaves out."},
    // Read zero-filled: a schedule of zeros sends nothing and stays as
    // configured (the service fills in no time for a schedule it is not sent).
    {.key = "schedule", .kind = Kind::kList, .flags = F::Optional, .nested = kScheduleFields, .max_items = 1,
     .flatten = {Flatten::Tag::kZeroFilled}, .description = "When the scan runs."},
    {.key = "target_platforms", .kind = Kind::kList, .flags = F::Optional,
     .description = "The cloud platforms the scan targets; none is the Ambrin platform."},
    {.key = "export_to_skeld", .flags = F::Optional, .def = DefaultString("ENABLED"), .validate = OneOf(kExportModes),
     .description = "Whether the scan's findings go to Skeld: ENABLED or DISABLED."},
    {.key = "name", .flags = F::OutputOnly,
     .description = "The scan's name, projects/{project}/scanConfigs/{id}, given by the server."},
};
// `[^ ]+` accepts slashes, so a name is taken as a whole path. "q projects/q/scanConfigs/5" gives
// project "q" and the name after the blank. "projects/q/scanConfigs/5" has no blank, so it fits
// only the second pattern, and the project then comes from the provider's configuration.
constexpr std::string_view kScanConfigImport[] = {"(?P<project>[^ ]+) (?P<name>[^ ]+)", "(?P<name>[^ ]+)"};

}  // namespace

// The configured password: the service's copy is never taken.
DescValue flattenSecurityScannerScanConfigAuthenticationZentaraAccountPassword(const DescValue&,
                                                                             platform::vz::ResourceData& d,
                                                                             const Config&) {
  // Reads the resource data and ignores the answer, so an answer with another password, or with
  // none, causes no difference in the next plan. The path repeats the keys of the field tables and
  // must change along with them.
  return Text(d, "authentication.0.zentara_account.0.password");
}
// The same for the other account. Each account needs a function of its own because the path is
// fixed in it.
DescValue flattenSecurityScannerScanConfigAuthenticationCustomAccountPassword(const DescValue&,
                                                                            platform::vz::ResourceData& d,
                                                                            const Config&) {
  return Text(d, "authentication.0.custom_account.0.password");
}

// The header's `extern` declaration gives this constant external linkage; without that include,
// `constexpr` would keep it private to this source. The project is used only in the create URL:
// later requests go by the name the server gave, which is also the id. Imports are the exception,
// as they keep the typed text as the id.
constexpr ResourceDescriptor kSecurityScannerScanConfig{
    .type = "zentara_security_scanner_scan_config",
    .service = "SecurityScanner",
    .thing = "ScanConfig",
    .fields = kScanConfigFields,
    .create_url = "{{SecurityScannerBasePath}}projects/{{project}}/scanConfigs",
    .read_url = "{{SecurityScannerBasePath}}{{name}}",
    .id = "{{name}}",
    .update = UpdateForm::kMaskFromChanges,
    .import_patterns = kScanConfigImport,
    .import_form = ImportForm::kKeepId,
    .server_name = {.member = "name", .field = "name"},
};

}  // namespace provider::security

/*
 * Describes a standard environment version entirely in constant tables, with no request code of
 * its own. The small tables of nested blocks and allowed values come first because the larger ones
 * refer to them, up to the top-level list that the descriptor at the end joins with URL templates,
 * locks, the operation wait and the destroy hooks. Create and update share one collection URL,
 * while the read addresses the single version. Names, zip, file, entrypoint and manual scaling
 * fields come from the appversion tables, so a change there reaches this resource too.
 */
#include "provider/hosting/resource_ambrin_standard_app_version.h"

#include "provider/hosting/ambrin_app_version.h"
#include "provider/hosting/ambrin_operation_wait.h"

namespace provider::hosting {

namespace {

using core::F;
using core::Field;
using core::Kind;

// This list and the three after it are handed to OneOf in the handler table, so adding a name here
// widens what a configuration may say without any other change in this table.
constexpr std::string_view kAmbrinStandardAppVersionSecurity[] = {"SECURE_DEFAULT", "SECURE_NEVER", "SECURE_OPTIONAL",
                                                                  "SECURE_ALWAYS", ""};
constexpr std::string_view kAmbrinStandardAppVersionLogin[] = {"LOGIN_OPTIONAL", "LOGIN_ADMIN", "LOGIN_REQUIRED", ""};
constexpr std::string_view kAmbrinStandardAppVersionAuthFail[] = {"AUTH_FAIL_ACTION_REDIRECT",
                                                                  "AUTH_FAIL_ACTION_UNAUTHORIZED", ""};
// A redirect code is written by its full name and not as a number: a configuration that wants 301
// says REDIRECT_HTTP_RESPONSE_CODE_301.
constexpr std::string_view kAmbrinStandardAppVersionRedirect[] = {
    "REDIRECT_HTTP_RESPONSE_CODE_301", "REDIRECT_HTTP_RESPONSE_CODE_302", "REDIRECT_HTTP_RESPONSE_CODE_303",
    "REDIRECT_HTTP_RESPONSE_CODE_307", ""};
// The paths start at the resource's root, and the 0 is the only index possible because deployment
// takes at most one block. Both fields of that block point at this list, so a deployment block
// with neither of them is refused at plan time, before anything is sent.
constexpr std::string_view kAmbrinStandardAppVersionDeploymentOne[] = {"deployment.0.zip", "deployment.0.files"};
// Each of these three lists names the two modes other than the one it is attached to. With
// basic_scaling and manual_scaling both set, each finds the other in its list and the plan is
// refused. The lists only exclude pairs and do not demand a mode. A further mode would have to be
// added to all three and get a list of its own.
constexpr std::string_view kAmbrinStandardAppVersionNotAutomatic[] = {"basic_scaling", "manual_scaling"};
constexpr std::string_view kAmbrinStandardAppVersionNotBasic[] = {"automatic_scaling", "manual_scaling"};
constexpr std::string_view kAmbrinStandardAppVersionNotManual[] = {"automatic_scaling", "basic_scaling"};

// The path is required only inside a script block; the block itself is optional in a handler, so a
// handler without a script needs no path.
constexpr Field kAmbrinStandardAppVersionScriptFields[] = {
    {.key = "script_path", .flags = F::Required, .description = "Path of the script from the application's root."},
};

// Values that are false or empty do not reach the request: a block with path "static", an empty
// http_headers map and require_matching_file false is sent as {"path": "static"}. False and unset
// therefore look the same to the service.
constexpr Field kAmbrinStandardAppVersionStaticFilesFields[] = {
    {.key = "path", .flags = F::Optional, .description = "Path of the static files from the application's root."},
    {.key = "upload_path_regex", .flags = F::Optional,
     .description = "Regular expression that matches the paths of all files this handler refers to."},
    {.key = "http_headers", .kind = Kind::kMap, .flags = F::Optional,
     .description = "HTTP headers sent with every response from these URLs."},
    {.key = "mime_type", .flags = F::Optional, .description = "MIME type for all files of the handler."},
    {.key = "expiration", .flags = F::Optional,
     .description = "How long proxies and browsers may cache these files, such as \"300s\"."},
    {.key = "require_matching_file", .kind = Kind::kBool, .flags = F::Optional,
     .description = "The handler matches only when the referenced file exists."},
    {.key = "application_readable", .kind = Kind::kBool, .flags = F::Optional,
     .description = "These files are also uploaded as code data readable by the application."},
};

// No field is required, so an empty handler is valid and is sent as an empty object in its place.
// Position matters because the first matching pattern serves the request. The single-block lists
// become plain objects in the body: script = [{script_path: "auto"}] is sent as "script":
// {"scriptPath": "auto"}.
constexpr Field kAmbrinStandardAppVersionHandlerFields[] = {
    {.key = "url_regex", .flags = F::Optional, .description = "URL prefix as a regular expression without groupings."},
    {.key = "security_level", .flags = F::Optional, .validate = core::OneOf(kAmbrinStandardAppVersionSecurity),
     .description = "HTTPS enforcement for the URLs."},
    {.key = "login", .flags = F::Optional, .validate = core::OneOf(kAmbrinStandardAppVersionLogin),
     .description = "Access restriction by login state."},
    {.key = "auth_fail_action", .flags = F::Optional, .validate = core::OneOf(kAmbrinStandardAppVersionAuthFail),
     .description = "What happens to a request of a user who is not logged in."},
    {.key = "redirect_http_response_code", .flags = F::Optional,
     .validate = core::OneOf(kAmbrinStandardAppVersionRedirect),
     .description = "Status code of the redirects that the security level causes."},
    {.key = "script", .kind = Kind::kList, .flags = F::Optional, .nested = kAmbrinStandardAppVersionScriptFields,
     .max_items = 1, .description = "The handler runs a script."},
    {.key = "static_files", .kind = Kind::kList, .flags = F::Optional,
     .nested = kAmbrinStandardAppVersionStaticFilesFields, .max_items = 1,
     .description = "The handler serves static files."},
};

// Unlike handlers, the libraries list has no zero-filled flatten setting, so empty objects in an
// answer are dropped on read: an answer of lib, {} and other is stored as two libraries, with
// other at index 1.
constexpr Field kAmbrinStandardAppVersionLibraryFields[] = {
    {.key = "name", .flags = F::Optional, .description = "Name of the library."},
    {.key = "version", .flags = F::Optional, .description = "Version of the library, or latest."},
};

// The archive is a list of at most one block, while files is a set, so the order in which files
// are written carries no meaning. The files go through an expand function of their own. The whole
// deployment is input only: when an answer leaves it out, the state keeps the configured source.
constexpr Field kAmbrinStandardAppVersionDeploymentFields[] = {
    {.key = "zip", .kind = Kind::kList, .flags = F::Optional, .nested = appversion::kZipFields, .max_items = 1,
     .at_least_one_of = kAmbrinStandardAppVersionDeploymentOne, .description = "A zip archive of the version's files."},
    {.key = "files", .kind = Kind::kSet, .flags = F::Optional, .nested = appversion::kFileFields,
     .expand = core::CustomExpand(expandAmbrinStandardAppVersionDeploymentFiles),
     .at_least_one_of = kAmbrinStandardAppVersionDeploymentOne,
     .description = "Manifest of single files in object storage."},
};

// This block sits two single-item lists deep, so a setting is addressed as
// automatic_scaling.0.standard_scheduler_settings.0.max_instances. Its max_instances is a separate
// field from the one of the same name in basic_scaling.
constexpr Field kAmbrinStandardAppVersionSchedulerFields[] = {
    {.key = "target_cpu_utilization", .kind = Kind::kFloat, .flags = F::Optional,
     .description = "Target CPU utilisation ratio: in [0.50, 0.95], zero, or negative."},
    {.key = "target_throughput_utilization", .kind = Kind::kFloat, .flags = F::Optional,
     .description = "Target throughput utilisation ratio, with the same range."},
    {.key = "min_instances", .kind = Kind::kInt, .flags = F::Optional,
     .description = "Fewest instances to run; zero switches the setting off."},
    {.key = "max_instances", .kind = Kind::kInt, .flags = F::Optional,
     .description = "Most instances to run; zero switches the setting off."},
};

// The latencies are texts and the counts are integers, so a latency carries its unit while a count
// is a bare number. An empty automaticScaling object in an answer is read as no block at all,
// which keeps a version scaled in another way from gaining a second mode in its state.
constexpr Field kAmbrinStandardAppVersionAutomaticScalingFields[] = {
    {.key = "max_concurrent_requests", .kind = Kind::kInt, .flags = F::Optional,
     .description = "Requests one instance accepts before the scheduler starts a new instance."},
    {.key = "max_idle_instances", .kind = Kind::kInt, .flags = F::Optional,
     .description = "Most idle instances kept for the version."},
    {.key = "max_pending_latency", .flags = F::Optional,
     .description = "Longest time a request waits in the pending queue before a new instance is started."},
    {.key = "min_idle_instances", .kind = Kind::kInt, .flags = F::Optional,
     .description = "Fewest idle instances kept (the service's default version only)."},
    {.key = "min_pending_latency", .flags = F::Optional, .description = "Shortest such time."},
    {.key = "standard_scheduler_settings", .kind = Kind::kList, .flags = F::Optional,
     .nested = kAmbrinStandardAppVersionSchedulerFields, .max_items = 1, .description = "Scheduler settings."},
};

// The idle timeout is sent even when the configuration leaves it out: a block with only
// max_instances 3 becomes {"maxInstances": 3, "idleTimeout": "900s"}. The integer kind also
// accepts a count answered as text, so "4" is stored as the number 4.
constexpr Field kAmbrinStandardAppVersionBasicScalingFields[] = {
    {.key = "idle_timeout", .flags = F::Optional, .def = core::DefaultString("900s"),
     .description = "Time after the last request before an instance is shut down."},
    {.key = "max_instances", .kind = Kind::kInt, .flags = F::Required,
     .description = "Most instances to create, 1 to 200."},
};

// In the order of the version body; the read stores them in the same order.
constexpr Field kAmbrinStandardAppVersionFields[] = {
    appversion::kName,
    appversion::kService,
    appversion::kVersionId,
    {.key = "runtime", .flags = F::Required, .description = "The runtime that runs the version."},
    {.key = "threadsafe", .kind = Kind::kBool, .flags = F::Optional | F::InputOnly,
     .description = "Whether several requests may be sent to one instance at once."},
    {.key = "runtime_api_version", .flags = F::Optional, .description = "Version of the runtime's API."},
    {.key = "handlers", .kind = Kind::kList, .flags = F::Optional, .nested = kAmbrinStandardAppVersionHandlerFields,
     .flatten = {core::Flatten::Tag::kZeroFilled}, .description = "Ordered URL handlers: the first whose pattern matches a request serves it."},
    {.key = "libraries", .kind = Kind::kList, .flags = F::Optional, .nested = kAmbrinStandardAppVersionLibraryFields,
     .description = "Runtime libraries from outside the application that it needs."},
    {.key = "env_variables", .kind = Kind::kMap, .flags = F::Optional | F::InputOnly,
     .description = "Environment variables of the application."},
    {.key = "deployment", .kind = Kind::kList, .flags = F::Required | F::InputOnly,
     .nested = kAmbrinStandardAppVersionDeploymentFields, .max_items = 1,
     .description = "The code and artefacts of the version."},
    {.key = "entrypoint", .kind = Kind::kList, .flags = F::Optional | F::InputOnly,
     .nested = appversion::kEntrypointFields, .max_items = 1,
     .description = "The command that starts the application."},
    {.key = "instance_class", .flags = F::Optional | F::Computed,
     .description = "Instance class: F1, F2, F4 or F4_1G with automatic scaling, B1 to B8 otherwise."},
    {.key = "automatic_scaling", .kind = Kind::kList, .flags = F::Optional,
     .nested = kAmbrinStandardAppVersionAutomaticScalingFields, .max_items = 1,
     .conflicts = kAmbrinStandardAppVersionNotAutomatic, .description = "Scaling by request rate and latency."},
    {.key = "basic_scaling", .kind = Kind::kList, .flags = F::Optional,
     .nested = kAmbrinStandardAppVersionBasicScalingFields, .max_items = 1,
     .conflicts = kAmbrinStandardAppVersionNotBasic,
     .description = "Instances started on requests and shut down when idle."},
    {.key = "manual_scaling", .kind = Kind::kList, .flags = F::Optional, .nested = appversion::kManualScalingFields,
     .max_items = 1, .conflicts = kAmbrinStandardAppVersionNotManual,
     .description = "A fixed number of continuously running instances."},
    appversion::kNoopOnDestroy,
    appversion::kDeleteServiceOnDestroy,
};

}  // namespace

// Create and update post the whole version to the service's collection; the
// delete chooses between nothing, the service and the version.
constexpr core::ResourceDescriptor kAmbrinStandardAppVersion{
    .type = "zentara_ambrin_standard_app_version",
    .service = "Ambrin",
    .thing = "StandardAppVersion",
    .fields = kAmbrinStandardAppVersionFields,
    .create_url = "{{AmbrinBasePath}}apps/{{project}}/services/{{service}}/versions",
    .read_url = "{{AmbrinBasePath}}apps/{{project}}/services/{{service}}/versions/{{version_id}}",
    .update_url = "{{AmbrinBasePath}}apps/{{project}}/services/{{service}}/versions",
    .id = "apps/{{project}}/services/{{service}}/versions/{{version_id}}",
    .update_method = "POST",
    .update = core::UpdateForm::kWholeObject,
    .local_state_updates = true,
    .wait = {core::WaitKind::kCustom, nullptr, AmbrinWait},
    .lock = "apps/{{project}}",
    .delete_lock = "apps/{{project}}/services/{{service}}",
    .retry = appversion::kRetry,
    .import_patterns = appversion::kImport,
    .hooks = &appversion::kDestroyHooks,
};

}  // namespace provider::hosting

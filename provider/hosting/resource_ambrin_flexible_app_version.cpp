/*
 * Describes a flexible application version to the engine as constant tables: fields with their
 * defaults, checks and nested blocks, then the hooks and the descriptor that ties them together. A
 * configuration is checked against the tables, expanded into a body, passed through the encoder
 * and posted, after which AmbrinWait follows the operation. Nested tables come before the tables
 * that name them, because a constant initialiser can use only what is already declared. Writes
 * hold the lock of the application, while the delete holds that of the service. The fields, hooks
 * and retry rules with the appversion prefix are defined outside these tables.
 */
#include "provider/hosting/resource_ambrin_flexible_app_version.h"

#include "provider/hosting/ambrin_app_version.h"
#include "provider/hosting/ambrin_operation_wait.h"

namespace provider::hosting {

// Marks the body as a flexible version before it is sent. The descriptor sets update_uses_encoder,
// so updates pass through here as well as creates; both post a whole version, and both need the
// mark. The resource data and the configuration are not used.
platform::Result<core::DescValue> resourceAmbrinFlexibleAppVersionEncoder(platform::vz::ResourceData&,
                                                                          const core::Config&, core::DescValue body) {
  // A fixed value, set after the fields have been expanded, so it replaces any env the body might
  // already hold.
  body["env"] = "flex";
  return body;
}

namespace {

using core::F;
using core::Field;
using core::Kind;

// The empty text at the end lets a configuration give \"\" and still pass the check; the same
// holds for the other lists below that end with it. When serving_status is left out, the default
// SERVING applies instead.
constexpr std::string_view kAmbrinFlexibleAppVersionServingStatus[] = {"SERVING", "STOPPED", ""};
// Used by auth_fail_action, whose default is the redirect.
constexpr std::string_view kAmbrinFlexibleAppVersionAuthFail[] = {"AUTH_FAIL_ACTION_REDIRECT",
                                                                  "AUTH_FAIL_ACTION_UNAUTHORIZED", ""};
// Used by login, whose default is LOGIN_OPTIONAL, so a handler asks for no login unless the
// configuration says so.
constexpr std::string_view kAmbrinFlexibleAppVersionLogin[] = {"LOGIN_OPTIONAL", "LOGIN_ADMIN", "LOGIN_REQUIRED", ""};
// Used by security_level. That field has no default, unlike login and auth_fail_action, so leaving
// it out does not select SECURE_DEFAULT here.
constexpr std::string_view kAmbrinFlexibleAppVersionSecurity[] = {"SECURE_DEFAULT", "SECURE_NEVER", "SECURE_OPTIONAL",
                                                                  "SECURE_ALWAYS", ""};
constexpr std::string_view kAmbrinFlexibleAppVersionRollout[] = {"FIXED", "MANAGED", ""};
// Both scaling blocks refer to this list as exactly_one_of, so a configuration must have one of
// them: neither is refused, and so are both together. The names are top-level keys and carry no
// index.
constexpr std::string_view kAmbrinFlexibleAppVersionScaling[] = {"automatic_scaling", "manual_scaling"};
// Full paths from the root of the resource. The 0 is the index of the only block, since resources
// has max_items 1. The paths are plain text, so a key renamed in the nested table must be renamed
// here too, or the check looks for a field that no longer exists.
constexpr std::string_view kAmbrinFlexibleAppVersionResourcesOne[] = {
    "resources.0.cpu", "resources.0.disk_gb", "resources.0.memory_gb", "resources.0.volumes"};
// The three sources a version can be built from. The field cloud_build_options refers to this list
// without being in it, so build options alone do not meet the rule; a zip, files or a container
// must come with them.
constexpr std::string_view kAmbrinFlexibleAppVersionDeploymentOne[] = {
    "deployment.0.zip", "deployment.0.files", "deployment.0.container"};
// An empty request_utilization block is refused; one of the two targets is enough, and both may be
// given.
constexpr std::string_view kAmbrinFlexibleAppVersionRequestOne[] = {
    "automatic_scaling.0.request_utilization.0.target_request_count_per_second",
    "automatic_scaling.0.request_utilization.0.target_concurrent_requests"};
// Four targets, of which at least one must be set: a disk_utilization block with only
// target_read_ops_per_second is valid.
constexpr std::string_view kAmbrinFlexibleAppVersionDiskOne[] = {
    "automatic_scaling.0.disk_utilization.0.target_write_bytes_per_second",
    "automatic_scaling.0.disk_utilization.0.target_write_ops_per_second",
    "automatic_scaling.0.disk_utilization.0.target_read_bytes_per_second",
    "automatic_scaling.0.disk_utilization.0.target_read_ops_per_second"};
// The same rule for network_utilization. These paths belong to the scaling block and have nothing
// to do with the top-level network block.
constexpr std::string_view kAmbrinFlexibleAppVersionNetworkOne[] = {
    "automatic_scaling.0.network_utilization.0.target_sent_bytes_per_second",
    "automatic_scaling.0.network_utilization.0.target_sent_packets_per_second",
    "automatic_scaling.0.network_utilization.0.target_received_bytes_per_second",
    "automatic_scaling.0.network_utilization.0.target_received_packets_per_second"};

// The network the instances are attached to. Only name is required. The service's member name
// normally follows from the key, as instance_tag gives instanceTag, but subnetwork is sent as
// subnetworkName and therefore needs its api entry.
constexpr Field kAmbrinFlexibleAppVersionNetworkFields[] = {
    {.key = "forwarded_ports", .kind = Kind::kList, .flags = F::Optional,
     .description = "Ports or port pairs forwarded from the instance to the application container."},
    {.key = "instance_tag", .flags = F::Optional, .description = "Tag put on the instances when they are created."},
    {.key = "name", .flags = F::Required, .description = "Short name of the network where the instances run."},
    {.key = "subnetwork", .flags = F::Optional, .api = "subnetworkName",
     .description = "Short name of the subnetwork, in the application's region."},
    {.key = "session_affinity", .kind = Kind::kBool, .flags = F::Optional,
     .description = "Requests of one client go to the same instance."},
};

// All three members are required, so a volume cannot be given by name alone. The size is a whole
// number of GB.
constexpr Field kAmbrinFlexibleAppVersionVolumeFields[] = {
    {.key = "name", .flags = F::Required, .description = "Unique name of the volume."},
    {.key = "volume_type", .flags = F::Required, .description = "Type of the volume, such as tmpfs."},
    {.key = "size_gb", .kind = Kind::kInt, .flags = F::Required, .description = "Size of the volume in GB."},
};

// Each member is optional by itself, but all four carry the same at_least_one_of list, so an empty
// resources block is refused. Memory is a float and can be a fraction such as 0.5, while cpu and
// disk_gb are whole numbers.
constexpr Field kAmbrinFlexibleAppVersionResourcesFields[] = {
    {.key = "cpu", .kind = Kind::kInt, .flags = F::Optional, .at_least_one_of = kAmbrinFlexibleAppVersionResourcesOne,
     .description = "Number of CPU cores."},
    {.key = "disk_gb", .kind = Kind::kInt, .flags = F::Optional,
     .at_least_one_of = kAmbrinFlexibleAppVersionResourcesOne, .description = "Disk size in GB."},
    {.key = "memory_gb", .kind = Kind::kFloat, .flags = F::Optional,
     .at_least_one_of = kAmbrinFlexibleAppVersionResourcesOne, .description = "Memory in GB."},
    {.key = "volumes", .kind = Kind::kList, .flags = F::Optional, .nested = kAmbrinFlexibleAppVersionVolumeFields,
     .at_least_one_of = kAmbrinFlexibleAppVersionResourcesOne, .description = "Volumes mounted in the instances."},
};

// Only script is required. A block with nothing else gets LOGIN_OPTIONAL and
// AUTH_FAIL_ACTION_REDIRECT from the defaults, while security_level and url stay unset.
constexpr Field kAmbrinFlexibleAppVersionApiConfigFields[] = {
    {.key = "auth_fail_action", .flags = F::Optional, .def = core::DefaultString("AUTH_FAIL_ACTION_REDIRECT"),
     .validate = core::OneOf(kAmbrinFlexibleAppVersionAuthFail),
     .description = "What happens to a request that lacks the required login."},
    {.key = "login", .flags = F::Optional, .def = core::DefaultString("LOGIN_OPTIONAL"),
     .validate = core::OneOf(kAmbrinFlexibleAppVersionLogin), .description = "Login level required."},
    {.key = "script", .flags = F::Required, .description = "Path of the script from the application's root."},
    {.key = "security_level", .flags = F::Optional, .validate = core::OneOf(kAmbrinFlexibleAppVersionSecurity),
     .description = "HTTPS enforcement."},
    {.key = "url", .flags = F::Optional, .description = "URL at which the endpoint is served."},
};

// Readiness decides whether an instance gets traffic. With the defaults a check runs every 5s and
// two failures in a row withdraw the traffic, so those two checks lie about 5s apart. The 4s
// timeout is shorter than the interval, so one check is decided before the next is due; keep that
// relation when changing either. Durations are texts with a unit, thresholds are numbers.
constexpr Field kAmbrinFlexibleAppVersionReadinessFields[] = {
    {.key = "path", .flags = F::Required, .description = "Request path of the check."},
    {.key = "host", .flags = F::Optional, .description = "Host header sent with the check."},
    {.key = "failure_threshold", .kind = Kind::kFloat, .flags = F::Optional, .def = core::DefaultFloat(2),
     .description = "Consecutive failed checks before traffic is withdrawn."},
    {.key = "success_threshold", .kind = Kind::kFloat, .flags = F::Optional, .def = core::DefaultFloat(2),
     .description = "Consecutive successful checks before traffic is sent."},
    {.key = "check_interval", .flags = F::Optional, .def = core::DefaultString("5s"),
     .description = "Interval between checks."},
    {.key = "timeout", .flags = F::Optional, .def = core::DefaultString("4s"),
     .description = "Time after which a check counts as failed."},
    {.key = "app_start_timeout", .flags = F::Optional, .def = core::DefaultString("300s"),
     .description = "Longest time from the first successful check until the application serves traffic."},
};

// Liveness decides whether an instance is replaced, so its defaults are slower than those for
// readiness. Four failures in a row at 30s intervals are needed, which puts 90s between the first
// and the last, and no check runs during the first 300s. The keys are nearly the same as in the
// readiness table but the defaults are not, so the two cannot share one table. Here initial_delay
// takes the place of app_start_timeout.
constexpr Field kAmbrinFlexibleAppVersionLivenessFields[] = {
    {.key = "path", .flags = F::Required, .description = "Request path of the check."},
    {.key = "host", .flags = F::Optional, .description = "Host header sent with the check."},
    {.key = "failure_threshold", .kind = Kind::kFloat, .flags = F::Optional, .def = core::DefaultFloat(4),
     .description = "Consecutive failed checks before an instance counts as unhealthy."},
    {.key = "success_threshold", .kind = Kind::kFloat, .flags = F::Optional, .def = core::DefaultFloat(2),
     .description = "Consecutive successful checks before an instance counts as healthy."},
    {.key = "check_interval", .flags = F::Optional, .def = core::DefaultString("30s"),
     .description = "Interval between checks."},
    {.key = "timeout", .flags = F::Optional, .def = core::DefaultString("4s"),
     .description = "Time after which a check counts as failed."},
    {.key = "initial_delay", .flags = F::Optional, .def = core::DefaultString("300s"),
     .description = "Delay before the first check."},
};

// The strategy defaults to FIXED, and FIXED is the one that needs config_id. A block that gives
// only the name therefore falls under that rule; a configuration without a config_id has to choose
// MANAGED.
constexpr Field kAmbrinFlexibleAppVersionEndpointsFields[] = {
    {.key = "name", .flags = F::Required, .description = "Name of the endpoints service."},
    {.key = "config_id", .flags = F::Optional, .description = "Configuration id; needed with the FIXED strategy."},
    {.key = "rollout_strategy", .flags = F::Optional, .def = core::DefaultString("FIXED"),
     .validate = core::OneOf(kAmbrinFlexibleAppVersionRollout),
     .description = "How the endpoints configuration is rolled out."},
    {.key = "disable_trace_sampling", .kind = Kind::kBool, .flags = F::Optional, .def = core::DefaultBool(false),
     .description = "Switches trace sampling off."},
};

// The image is the only member and is required, so a container block always names what to run.
constexpr Field kAmbrinFlexibleAppVersionContainerFields[] = {
    {.key = "image", .flags = F::Required, .description = "Fully qualified image address with a tag or digest."},
};

// The descriptor path is required once the block is present; the timeout is a text in seconds and
// may have a fraction.
constexpr Field kAmbrinFlexibleAppVersionCloudBuildFields[] = {
    {.key = "app_yaml_path", .flags = F::Required,
     .description = "Path of the deployment descriptor that gives the runtime configuration."},
    {.key = "cloud_build_timeout", .flags = F::Optional, .description = "Timeout of the build, such as \"3.5s\"."},
};

// The sources of the code. A zip and a container are lists of at most one block, while files is a
// set, so reordering its entries in the configuration is no change. The files also go through an
// expand function of their own, because their shape in the body differs from the plain list of
// blocks. The parent field is input only: the deployment is sent but not read back from the
// service.
constexpr Field kAmbrinFlexibleAppVersionDeploymentFields[] = {
    {.key = "zip", .kind = Kind::kList, .flags = F::Optional, .nested = appversion::kZipFields, .max_items = 1,
     .at_least_one_of = kAmbrinFlexibleAppVersionDeploymentOne, .description = "A zip archive of the code."},
    {.key = "files", .kind = Kind::kSet, .flags = F::Optional, .nested = appversion::kFileFields,
     .expand = core::CustomExpand(expandAmbrinFlexibleAppVersionDeploymentFiles),
     .at_least_one_of = kAmbrinFlexibleAppVersionDeploymentOne,
     .description = "Manifest of single files in object storage."},
    {.key = "container", .kind = Kind::kList, .flags = F::Optional, .nested = kAmbrinFlexibleAppVersionContainerFields,
     .max_items = 1, .at_least_one_of = kAmbrinFlexibleAppVersionDeploymentOne,
     .description = "The container image that runs the version."},
    {.key = "cloud_build_options", .kind = Kind::kList, .flags = F::Optional,
     .nested = kAmbrinFlexibleAppVersionCloudBuildFields, .max_items = 1,
     .at_least_one_of = kAmbrinFlexibleAppVersionDeploymentOne,
     .description = "Options of the build that runs when a version is created from source."},
};

// A block with a single member; the connector is given by its full name, not by a short one as for
// the network.
constexpr Field kAmbrinFlexibleAppVersionVpcFields[] = {
    {.key = "name", .flags = F::Required, .description = "Full name of the connector."},
};

// The CPU target is a ratio, so 0.5 stands for half of the capacity. It is required here, and
// cpu_utilization is required in the automatic_scaling table, so automatic scaling cannot be
// configured without a CPU target. The averaging window is optional and has no default.
constexpr Field kAmbrinFlexibleAppVersionCpuFields[] = {
    {.key = "aggregation_window_length", .flags = F::Optional,
     .description = "Period over which the utilisation is averaged."},
    {.key = "target_utilization", .kind = Kind::kFloat, .flags = F::Required,
     .description = "Target CPU utilisation ratio, between 0 and 1."},
};

// The two targets have different types: the requests per second are a text and the concurrent
// requests a float. Giving both the same kind would change the type of the value that is sent.
constexpr Field kAmbrinFlexibleAppVersionRequestFields[] = {
    {.key = "target_request_count_per_second", .flags = F::Optional,
     .at_least_one_of = kAmbrinFlexibleAppVersionRequestOne, .description = "Target requests per second (a text)."},
    {.key = "target_concurrent_requests", .kind = Kind::kFloat, .flags = F::Optional,
     .at_least_one_of = kAmbrinFlexibleAppVersionRequestOne, .description = "Target number of concurrent requests."},
};

// Whole numbers per second, in bytes or in operations. Each member carries the whole list, so the
// rule holds whichever of the four is set.
constexpr Field kAmbrinFlexibleAppVersionDiskFields[] = {
    {.key = "target_write_bytes_per_second", .kind = Kind::kInt, .flags = F::Optional,
     .at_least_one_of = kAmbrinFlexibleAppVersionDiskOne, .description = "Target bytes written per second."},
    {.key = "target_write_ops_per_second", .kind = Kind::kInt, .flags = F::Optional,
     .at_least_one_of = kAmbrinFlexibleAppVersionDiskOne, .description = "Target write operations per second."},
    {.key = "target_read_bytes_per_second", .kind = Kind::kInt, .flags = F::Optional,
     .at_least_one_of = kAmbrinFlexibleAppVersionDiskOne, .description = "Target bytes read per second."},
    {.key = "target_read_ops_per_second", .kind = Kind::kInt, .flags = F::Optional,
     .at_least_one_of = kAmbrinFlexibleAppVersionDiskOne, .description = "Target read operations per second."},
};

// Scaling targets for network traffic. This is a different table from the one for the network
// block above, despite the similar name: that one says where the instances are attached, this one
// how much traffic each should carry before the number of instances changes.
constexpr Field kAmbrinFlexibleAppVersionNetworkUseFields[] = {
    {.key = "target_sent_bytes_per_second", .kind = Kind::kInt, .flags = F::Optional,
     .at_least_one_of = kAmbrinFlexibleAppVersionNetworkOne, .description = "Target bytes sent per second."},
    {.key = "target_sent_packets_per_second", .kind = Kind::kInt, .flags = F::Optional,
     .at_least_one_of = kAmbrinFlexibleAppVersionNetworkOne, .description = "Target packets sent per second."},
    {.key = "target_received_bytes_per_second", .kind = Kind::kInt, .flags = F::Optional,
     .at_least_one_of = kAmbrinFlexibleAppVersionNetworkOne, .description = "Target bytes received per second."},
    {.key = "target_received_packets_per_second", .kind = Kind::kInt, .flags = F::Optional,
     .at_least_one_of = kAmbrinFlexibleAppVersionNetworkOne, .description = "Target packets received per second."},
};

// Only cpu_utilization is required. A block with nothing else gets a cool-down of 120s and runs
// between 2 and 20 instances, from the defaults of min_total_instances and max_total_instances.
// When max_concurrent_requests is left out, the service's value is kept in the state and does not
// show as a difference; the idle and latency limits have neither a default nor that treatment. The
// request, disk and network blocks are optional, but each one that is present must set at least
// one target.
constexpr Field kAmbrinFlexibleAppVersionAutomaticScalingFields[] = {
    {.key = "cool_down_period", .flags = F::Optional, .def = core::DefaultString("120s"),
     .description = "Time after an instance starts before the autoscaler collects its usage."},
    {.key = "cpu_utilization", .kind = Kind::kList, .flags = F::Required, .nested = kAmbrinFlexibleAppVersionCpuFields,
     .max_items = 1, .description = "CPU target."},
    {.key = "max_concurrent_requests", .kind = Kind::kInt, .flags = F::Optional | F::Computed,
     .description = "Requests one instance accepts before the scheduler starts a new one."},
    {.key = "max_idle_instances", .kind = Kind::kInt, .flags = F::Optional, .description = "Most idle instances kept."},
    {.key = "max_total_instances", .kind = Kind::kInt, .flags = F::Optional, .def = core::DefaultInt(20),
     .description = "Most instances started."},
    {.key = "max_pending_latency", .flags = F::Optional,
     .description = "Longest time a request waits in the pending queue before a new instance is started."},
    {.key = "min_idle_instances", .kind = Kind::kInt, .flags = F::Optional,
     .description = "Fewest idle instances kept (the service's default version only)."},
    {.key = "min_total_instances", .kind = Kind::kInt, .flags = F::Optional, .def = core::DefaultInt(2),
     .description = "Fewest instances running."},
    {.key = "min_pending_latency", .flags = F::Optional, .description = "Shortest such time."},
    {.key = "request_utilization", .kind = Kind::kList, .flags = F::Optional,
     .nested = kAmbrinFlexibleAppVersionRequestFields, .max_items = 1, .description = "Request targets."},
    {.key = "disk_utilization", .kind = Kind::kList, .flags = F::Optional,
     .nested = kAmbrinFlexibleAppVersionDiskFields, .max_items = 1, .description = "Disk targets."},
    {.key = "network_utilization", .kind = Kind::kList, .flags = F::Optional,
     .nested = kAmbrinFlexibleAppVersionNetworkUseFields, .max_items = 1, .description = "Network targets."},
};

// In the order of the version body; the read stores them in the same order.
constexpr Field kAmbrinFlexibleAppVersionFields[] = {
    appversion::kName,
    appversion::kService,
    appversion::kVersionId,
    {.key = "inbound_services", .kind = Kind::kList, .flags = F::Optional,
     .description = "Inbound services (such as mail) enabled for the application."},
    {.key = "instance_class", .flags = F::Optional, .description = "Instance class of the version."},
    {.key = "network", .kind = Kind::kList, .flags = F::Optional, .nested = kAmbrinFlexibleAppVersionNetworkFields,
     .max_items = 1, .description = "Network of the version's instances."},
    {.key = "resources", .kind = Kind::kList, .flags = F::Optional, .nested = kAmbrinFlexibleAppVersionResourcesFields,
     .max_items = 1, .description = "Machine resources of each instance."},
    {.key = "runtime", .flags = F::Required, .description = "The runtime that runs the version."},
    {.key = "runtime_channel", .flags = F::Optional, .description = "Release channel of the runtime."},
    {.key = "beta_settings", .kind = Kind::kMap, .flags = F::Optional | F::InputOnly,
     .description = "Metadata settings that enable beta runtime features."},
    {.key = "serving_status", .flags = F::Optional, .def = core::DefaultString("SERVING"),
     .validate = core::OneOf(kAmbrinFlexibleAppVersionServingStatus),
     .description = "Only a serving version runs instances."},
    {.key = "runtime_api_version", .flags = F::Optional | F::Computed, .description = "Version of the runtime's API."},
    {.key = "runtime_main_executable_path", .flags = F::Optional,
     .description = "Path or name of the application's main executable."},
    {.key = "api_config", .kind = Kind::kList, .flags = F::Optional, .nested = kAmbrinFlexibleAppVersionApiConfigFields,
     .max_items = 1, .description = "Serving configuration of the endpoints API handler."},
    {.key = "env_variables", .kind = Kind::kMap, .flags = F::Optional | F::InputOnly,
     .description = "Environment variables of the application; the service does not give them back."},
    {.key = "default_expiration", .flags = F::Optional,
     .description = "How long proxies and browsers may cache static files, such as \"300s\"."},
    {.key = "readiness_check", .kind = Kind::kList, .flags = F::Required,
     .nested = kAmbrinFlexibleAppVersionReadinessFields, .max_items = 1,
     .flatten = {core::Flatten::Tag::kZeroFilled}, .description = "Readiness checking that keeps unready instances out of the traffic rotation."},
    {.key = "liveness_check", .kind = Kind::kList, .flags = F::Required,
     .nested = kAmbrinFlexibleAppVersionLivenessFields, .max_items = 1,
     .flatten = {core::Flatten::Tag::kZeroFilled}, .description = "Health checking that kills and replaces unhealthy instances."},
    {.key = "nobuild_files_regex", .flags = F::Optional,
     .description = "Files that match this regular expression are not built into the version."},
    {.key = "deployment", .kind = Kind::kList, .flags = F::Optional | F::InputOnly,
     .nested = kAmbrinFlexibleAppVersionDeploymentFields, .max_items = 1,
     .description = "The code and artefacts of the version."},
    {.key = "endpoints_api_service", .kind = Kind::kList, .flags = F::Optional,
     .nested = kAmbrinFlexibleAppVersionEndpointsFields, .max_items = 1,
     .description = "The endpoints service that fronts the version."},
    {.key = "entrypoint", .kind = Kind::kList, .flags = F::Optional | F::InputOnly,
     .nested = appversion::kEntrypointFields, .max_items = 1,
     .description = "The command that starts the application."},
    {.key = "vpc_access_connector", .kind = Kind::kList, .flags = F::Optional,
     .nested = kAmbrinFlexibleAppVersionVpcFields, .max_items = 1,
     .description = "Serverless VPC access connector that the version uses."},
    {.key = "automatic_scaling", .kind = Kind::kList, .flags = F::Optional,
     .nested = kAmbrinFlexibleAppVersionAutomaticScalingFields, .max_items = 1,
     .flatten = {core::Flatten::Tag::kZeroFilled}, .exactly_one_of = kAmbrinFlexibleAppVersionScaling, .description = "Scaling by utilisation targets."},
    {.key = "manual_scaling", .kind = Kind::kList, .flags = F::Optional, .nested = appversion::kManualScalingFields,
     .max_items = 1, .exactly_one_of = kAmbrinFlexibleAppVersionScaling,
     .description = "A fixed number of continuously running instances."},
    appversion::kNoopOnDestroy,
    appversion::kDeleteServiceOnDestroy,
};

// Connects the two functions that the tables cannot express. The encoder changes the body of a
// write, and pre_delete runs ahead of the delete and makes the choice described at the descriptor.
// The descriptor keeps the address of this object, not a copy, so it must live as long as the
// program, as a constant at namespace scope does.
constexpr core::Hooks kAmbrinFlexibleAppVersionHooks{
    .encoder = resourceAmbrinFlexibleAppVersionEncoder,
    .pre_delete = ambrinAppVersionDelete,
};

}  // namespace

// Create and update post the whole version to the service's collection; the
// delete chooses between nothing, the service and the version.
constexpr core::ResourceDescriptor kAmbrinFlexibleAppVersion{
    .type = "zentara_ambrin_flexible_app_version",
    .service = "Ambrin",
    .thing = "FlexibleAppVersion",
    .fields = kAmbrinFlexibleAppVersionFields,
    .create_url = "{{AmbrinBasePath}}apps/{{project}}/services/{{service}}/versions",
    .read_url = "{{AmbrinBasePath}}apps/{{project}}/services/{{service}}/versions/{{version_id}}",
    .update_url = "{{AmbrinBasePath}}apps/{{project}}/services/{{service}}/versions",
    .id = "apps/{{project}}/services/{{service}}/versions/{{version_id}}",
    .update_method = "POST",
    .update = core::UpdateForm::kWholeObject,
    .update_uses_encoder = true,
    .local_state_updates = true,
    .timeouts = {.create = 10, .update = 10, .delete_ = 10},
    .wait = {core::WaitKind::kCustom, nullptr, AmbrinWait},
    .lock = "apps/{{project}}",
    .delete_lock = "apps/{{project}}/services/{{service}}",
    .retry = appversion::kRetry,
    .import_patterns = appversion::kImport,
    .hooks = &kAmbrinFlexibleAppVersionHooks,
};

}  // namespace provider::hosting

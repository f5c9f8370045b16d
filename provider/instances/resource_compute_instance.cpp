#include "provider/instances/resource_compute_instance.h"
#include "provider/instances/resource_compute_instance_migrate.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <openssl/sha.h>

#include "platform/base64.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/state_waiter.h"
#include "platform/vz/validation.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/generated_resource.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"
#include "provider/disks/metadata.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"
#include "provider/disks/image.h"
#include "provider/instances/compute_instance_helpers.h"

namespace provider::instances {

using platform::Fail;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceDiff;
using platform::vz::Value;

const std::vector<std::string>& bootDiskKeys() {
  static const std::vector<std::string> keys = {
      "boot_disk.0.auto_delete",       "boot_disk.0.device_name", "boot_disk.0.disk_encryption_key_raw",
      "boot_disk.0.kms_key_self_link", "boot_disk.0.initialize_params", "boot_disk.0.mode",
      "boot_disk.0.source",
  };
  return keys;
}

const std::vector<std::string>& initializeParamsKeys() {
  static const std::vector<std::string> keys = {
      "boot_disk.0.initialize_params.0.size", "boot_disk.0.initialize_params.0.type",
      "boot_disk.0.initialize_params.0.image", "boot_disk.0.initialize_params.0.labels"};
  return keys;
}

const std::vector<std::string>& schedulingKeys() {
  static const std::vector<std::string> keys = {"scheduling.0.on_host_maintenance", "scheduling.0.automatic_restart",
                                                "scheduling.0.preemptible", "scheduling.0.node_affinities"};
  return keys;
}

const std::vector<std::string>& shieldedInstanceConfigKeys() {
  static const std::vector<std::string> keys = {"shielded_instance_config.0.enable_secure_boot",
                                                "shielded_instance_config.0.enable_vtpm",
                                                "shielded_instance_config.0.enable_integrity_monitoring"};
  return keys;
}

const std::vector<std::string>& computeInstanceStatus() {
  static const std::vector<std::string> statuses = {"PROVISIONING", "REPAIRING", "RUNNING",
                                                    "STAGING",      "STOPPED",   "STOPPING",
                                                    "SUSPENDED",    "SUSPENDING", "TERMINATED"};
  return statuses;
}

namespace {

using namespace platform::vz;

SchemaMap InitializeParamsBlock() {
  const std::vector<std::string>& group = initializeParamsKeys();
  return {
      {"size", Int().Optional().Computed().ForceNew().Validate(IntAtLeast(1)).AtLeastOneOf(group)},
      {"type", String().Optional().Computed().ForceNew().Validate(StringInSlice({"pd-standard", "pd-ssd"}, false))
                   .AtLeastOneOf(group)},
      // Every form that names the same image or its family is equal.
      {"image", String().Optional().Computed().ForceNew().DiffSuppress(disks::diskImageDiffSuppress)
                    .AtLeastOneOf(group)},
      {"labels", MapOf(String()).Optional().Computed().ForceNew().AtLeastOneOf(group)},
  };
}

SchemaMap BootDiskBlock() {
  const std::vector<std::string>& group = bootDiskKeys();
  return {
      {"auto_delete", Bool().Optional().ForceNew().Default(true).AtLeastOneOf(group)},
      {"device_name", String().Optional().Computed().ForceNew().AtLeastOneOf(group)},
      {"disk_encryption_key_raw", String().Optional().ForceNew().Sensitive()
                                      .ConflictsWith({"boot_disk.0.kms_key_self_link"}).AtLeastOneOf(group)},
      {"disk_encryption_key_sha256", String().Computed()},
      {"kms_key_self_link", String().Optional().Computed().ForceNew()
                                .ConflictsWith({"boot_disk.0.disk_encryption_key_raw"})
                                .DiffSuppress(core::compareSelfLinkRelativePaths).AtLeastOneOf(group)},
      {"initialize_params",
       ListOf(InitializeParamsBlock()).Optional().Computed().ForceNew().MaxItems(1).AtLeastOneOf(group)},
      {"mode", String().Optional().ForceNew().Default("READ_WRITE")
                   .Validate(StringInSlice({"READ_WRITE", "READ_ONLY"}, false)).AtLeastOneOf(group)},
      {"source", String().Optional().Computed().ForceNew().DiffSuppress(core::compareSelfLinkOrResourceName)
                     .AtLeastOneOf(group)},
  };
}

SchemaMap AttachedDiskBlock() {
  return {
      {"source", String().Required().DiffSuppress(core::compareSelfLinkOrResourceName)},
      {"device_name", String().Optional().Computed()},
      {"mode", String().Optional().Default("READ_WRITE").Validate(StringInSlice({"READ_WRITE", "READ_ONLY"}, false))},
      {"disk_encryption_key_raw", String().Optional().Sensitive()},
      {"kms_key_self_link", String().Optional().Computed().DiffSuppress(core::compareSelfLinkRelativePaths)},
      {"disk_encryption_key_sha256", String().Computed()},
  };
}

SchemaMap NetworkInterfaceBlock() {
  return {
      {"network", String().Optional().Computed().ForceNew().DiffSuppress(core::compareSelfLinkOrResourceName)},
      {"subnetwork", String().Optional().Computed().ForceNew().DiffSuppress(core::compareSelfLinkOrResourceName)},
      {"subnetwork_project", String().Optional().Computed().ForceNew()},
      {"network_ip", String().Optional().Computed().ForceNew()},
      {"name", String().Computed()},
      {"access_config",
       ListOf(SchemaMap{
                  {"nat_ip", String().Optional().Computed()},
                  {"network_tier",
                   String().Optional().Computed().Validate(StringInSlice({"PREMIUM", "STANDARD"}, false))},
                  {"public_ptr_domain_name", String().Optional()},
              })
           .Optional()},
      {"alias_ip_range", ListOf(SchemaMap{
                                    {"ip_cidr_range", String().Required().DiffSuppress(core::ipCidrRangeDiffSuppress)},
                                    {"subnetwork_range_name", String().Optional()},
                                })
                             .Optional()},
  };
}

SchemaMap SchedulingBlock() {
  const std::vector<std::string>& group = schedulingKeys();
  return {
      {"on_host_maintenance", String().Optional().Computed().AtLeastOneOf(group)},
      {"automatic_restart", Bool().Optional().Default(true).AtLeastOneOf(group)},
      {"preemptible", Bool().Optional().Default(false).ForceNew().AtLeastOneOf(group)},
      {"node_affinities",
       SetOf(*instanceSchedulingNodeAffinitiesElemSchema()).Optional().ForceNew().DiffSuppress(core::emptyOrDefaultStringSuppress(""))
           .AtLeastOneOf(group)},
  };
}

SchemaMap ShieldedInstanceConfigBlock() {
  const std::vector<std::string>& group = shieldedInstanceConfigKeys();
  return {
      {"enable_secure_boot", Bool().Optional().Default(false).AtLeastOneOf(group)},
      {"enable_vtpm", Bool().Optional().Default(true).AtLeastOneOf(group)},
      {"enable_integrity_monitoring", Bool().Optional().Default(true).AtLeastOneOf(group)},
  };
}

std::string CanonicalScope(const Value& v) {
  return core::canonicalizeServiceScope(v.is_string() ? v.get<std::string>() : v.dump());
}

SchemaMap InstanceSchema() {
  return {
      {"boot_disk", ListOf(BootDiskBlock()).Required().ForceNew().MaxItems(1)},
      {"machine_type", String().Required()},
      {"name", String().Required().ForceNew()},
      {"network_interface", ListOf(NetworkInterfaceBlock()).Required().ForceNew()},
      {"allow_stopping_for_update", Bool().Optional()},
      {"attached_disk", ListOf(AttachedDiskBlock()).Optional()},
      {"can_ip_forward", Bool().Optional().ForceNew().Default(false)},
      {"description", String().Optional().ForceNew()},
      {"deletion_protection", Bool().Optional().Default(false)},
      {"enable_display", Bool().Optional()},
      {"guest_accelerator", ListOf(SchemaMap{
                                       {"count", Int().Required().ForceNew()},
                                       {"type", String().Required().ForceNew()
                                                    .DiffSuppress(core::compareSelfLinkOrResourceName)},
                                   })
                                .Optional()
                                .Computed()
                                .ForceNew()
                                .AttrMode()},
      {"labels", MapOf(String()).Optional()},
      {"metadata", MapOf(String()).Optional()},
      {"metadata_startup_script", String().Optional().ForceNew()},
      {"min_cpu_platform", String().Optional().Computed()},
      {"project", String().Optional().Computed().ForceNew()},
      {"scheduling", ListOf(SchedulingBlock()).Optional().Computed().MaxItems(1)},
      {"scratch_disk",
       ListOf(SchemaMap{{"interface", String().Required().Validate(StringInSlice({"SCSI", "NVME"}, false))}})
           .Optional()
           .ForceNew()},
      {"service_account", ListOf(SchemaMap{
                                     {"email", String().Optional().Computed()},
                                     {"scopes", SetOf(String().StateFunc(CanonicalScope))
                                                    .Required()
                                                    .SetHash(core::stringScopeHashcode)},
                                 })
                              .Optional()
                              .MaxItems(1)},
      {"shielded_instance_config", ListOf(ShieldedInstanceConfigBlock())
                                       .Optional()
                                       .Computed()
                                       .MaxItems(1)
                                       .DiffSuppress(core::emptyOrDefaultStringSuppress(""))},
      {"desired_status", String().Optional().Validate(StringInSlice({"RUNNING", "TERMINATED"}, false))},
      {"current_status", String().Computed()},
      {"tags", SetOf(String()).Optional()},
      {"zone", String().Optional().Computed().ForceNew()},
      {"cpu_platform", String().Computed()},
      {"instance_id", String().Computed()},
      {"label_fingerprint", String().Computed()},
      {"metadata_fingerprint", String().Computed()},
      {"self_link", String().Computed()},
      {"tags_fingerprint", String().Computed()},
      {"hostname", String().Optional().ForceNew()},
      {"resource_policies",
       ListOf(String()).Optional().ForceNew().MaxItems(1).DiffSuppress(core::compareSelfLinkRelativePaths)},
  };
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceComputeInstance() {
  auto r = std::make_shared<Resource>();
  r->schema = InstanceSchema();
  r->schema_version = kComputeInstanceSchemaVersion;
  r->migrate_state = resourceComputeInstanceMigrateState;
  r->create = resourceComputeInstanceCreate;
  r->read = resourceComputeInstanceRead;
  r->delete_ = resourceComputeInstanceDelete;
  r->importer = resourceComputeInstanceImportState;
  r->timeouts.create = std::chrono::minutes(20);
  r->timeouts.update = std::chrono::minutes(20);
  r->timeouts.delete_ = std::chrono::minutes(20);
  r->customize_diff = All({
      If([](const ResourceDiff& d, const Meta&) { return d.HasChange("guest_accelerator"); },
         suppressEmptyGuestAcceleratorDiff),
      desiredStatusDiff,
  });
  return r;
}

Status suppressEmptyGuestAcceleratorDiff(ResourceDiff& d, const Meta& meta) {
  (void)meta;
  auto [o, n] = d.GetChange("guest_accelerator");
  if (!o.is_array()) return Fail("Expected old guest accelerator diff to be a slice");
  if (!n.is_array()) return Fail("Expected new guest accelerator diff to be a slice");
  if (!o.empty() || n.size() != 1) return platform::Ok();
  const Value& first = n[0];
  if (!first.is_object()) return Fail("Unable to type assert guest accelerator");
  auto count = first.find("count");
  const bool zero = count != first.end() && ((count->is_number() && count->get<double>() == 0) ||
                                             (count->is_string() && count->get<std::string>() == "0"));
  if (zero) return d.Clear("guest_accelerator");
  return platform::Ok();
}

Status desiredStatusDiff(ResourceDiff& d, const Meta& meta) {
  (void)meta;
  const Value oldName = d.GetChange("name").first;
  if (oldName.is_string() && !oldName.get<std::string>().empty()) return platform::Ok();
  const Value status = d.Get("desired_status");
  const std::string s = status.is_string() ? status.get<std::string>() : std::string();
  if (!s.empty() && s != "RUNNING")
    return Fail("When creating an instance, desired_status can only accept RUNNING value");
  return platform::Ok();
}

platform::Result<std::string> hash256(std::string_view key) {
  TV_TRY(std::string raw, platform::Base64Decode(key));
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), digest);
  return platform::Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}


// ---- Create, read, import and delete ----

namespace {

using nlohmann::json;
using platform::Result;
using platform::Sprintf;
using platform::vz::ResourceData;
using platform::vz::ResourceDataAccess;
using provider::core::logPrintf;

std::string TextOf(const Value& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

std::string TextMember(const json& obj, std::string_view key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string LastSegment(const std::string& s) {
  const auto slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// A value the resource data reports as set and not empty.
std::optional<Value> SetValue(const ResourceDataAccess& d, std::string_view key) {
  auto [v, ok] = d.GetOk(key);
  if (!ok) return std::nullopt;
  return v;
}

// Whole minutes, never under one: a shorter time-out still waits a minute
// rather than failing a request the API accepted.
int WaitMinutes(const ResourceData& d, std::string_view op) {
  const auto m = std::chrono::duration_cast<std::chrono::minutes>(d.Timeout(op)).count();
  return std::max<int>(1, static_cast<int>(m));
}

Result<const core::Config*> InstanceConfigOf(const Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config || !config->clientCompute || !config->clientComputeBeta)
    return Fail("the provider is not configured");
  return config;
}

// A disk reference as its relative link: regional when it names a region.
Result<std::string> DiskRelativeLink(const std::string& source, const ResourceDataAccess& d,
                                     const core::Config& config) {
  if (source.find("regions/") != std::string::npos) {
    TV_TRY(core::RegionalFieldValue v, core::ParseRegionDiskFieldValue(source, d, config));
    return v.RelativeLink();
  }
  TV_TRY(core::ZonalFieldValue v, core::ParseDiskFieldValue(source, d, config));
  return v.RelativeLink();
}

std::string KmsKeyName(const std::string& name) { return name.substr(0, name.find("/cryptoKeyVersions")); }

Status WaitComputeOperation(const core::Config& config, const json& op, const std::string& project,
                            std::string_view activity, int minutes) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, config.clientCompute->rest(), op, project, activity, minutes);
}

}  // namespace

Result<std::optional<json>> getInstance(const core::Config& config, ResourceDataAccess& d) {
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, config));
  TV_TRY(std::string zone, core::getZone(d, config));
  const std::string name = TextOf(d.Get("name"));
  Result<json> inst = config.clientComputeBeta->Call(
      config.context, "instances.get", {.path = {{"project", project}, {"zone", zone}, {"instance", name}}});
  if (!inst) {
    TV_TRY_STATUS(core::handleNotFoundError(inst.error(), d, Sprintf("Instance %s", name)));
    return std::optional<json>();
  }
  return std::optional<json>(std::move(*inst));
}

Result<json> getDisk(const std::string& disk, const ResourceDataAccess& d, const core::Config& config) {
  TV_TRY(core::ZonalFieldValue v, core::ParseDiskFieldValue(disk, d, config));
  return config.clientCompute->Call(config.context, "disks.get",
                                    {.path = {{"project", v.Project}, {"zone", v.Zone}, {"disk", v.Name}}});
}

Result<json> expandBootDisk(const ResourceDataAccess& d, const core::Config& config, const std::string& project) {
  json disk = {{"autoDelete", d.Get("boot_disk.0.auto_delete").is_boolean() &&
                                  d.Get("boot_disk.0.auto_delete").get<bool>()},
               {"boot", true}};
  if (auto v = SetValue(d, "boot_disk.0.device_name")) disk["deviceName"] = TextOf(*v);
  if (auto v = SetValue(d, "boot_disk.0.disk_encryption_key_raw"); v && !TextOf(*v).empty())
    disk["diskEncryptionKey"] = {{"rawKey", TextOf(*v)}};
  if (auto v = SetValue(d, "boot_disk.0.kms_key_self_link"); v && !TextOf(*v).empty())
    disk["diskEncryptionKey"] = {{"kmsKeyName", TextOf(*v)}};
  if (auto v = SetValue(d, "boot_disk.0.source")) {
    TV_TRY(core::ZonalFieldValue source, core::ParseDiskFieldValue(TextOf(*v), d, config));
    disk["source"] = source.RelativeLink();
  }
  if (SetValue(d, "boot_disk.0.initialize_params")) {
    json params = json::object();
    if (auto v = SetValue(d, "boot_disk.0.initialize_params.0.size")) params["diskSizeGb"] = *v;
    if (auto v = SetValue(d, "boot_disk.0.initialize_params.0.type")) {
      const std::string type = TextOf(*v);
      Result<core::ZonalFieldValue> parsed =
          core::parseZonalFieldValue("diskTypes", type, "project", "zone", d, config, false);
      if (!parsed) return Fail(Sprintf("Error loading disk type '%s': %s", type, parsed.error()));
      params["diskType"] = parsed->RelativeLink();
    }
    if (auto v = SetValue(d, "boot_disk.0.initialize_params.0.image")) {
      const std::string image = TextOf(*v);
      Result<std::string> resolved = disks::resolveImage(config, project, image);
      if (!resolved) return Fail(Sprintf("Error resolving image name '%s': %s", image, resolved.error()));
      params["sourceImage"] = *resolved;
    }
    if (SetValue(d, "boot_disk.0.initialize_params.0.labels")) {
      json labels = json::object();
      for (const auto& [k, v] : core::expandStringMap(d, "boot_disk.0.initialize_params.0.labels")) labels[k] = v;
      params["labels"] = std::move(labels);
    }
    disk["initializeParams"] = std::move(params);
  }
  if (auto v = SetValue(d, "boot_disk.0.mode")) disk["mode"] = TextOf(*v);
  return disk;
}

Result<json> expandScratchDisks(const ResourceDataAccess& d, const core::Config& config, const std::string&) {
  Result<core::ZonalFieldValue> type =
      core::parseZonalFieldValue("diskTypes", "local-ssd", "project", "zone", d, config, false);
  if (!type) return Fail(Sprintf("Error loading disk type 'local-ssd': %s", type.error()));
  json out = json::array();
  const Value count = d.Get("scratch_disk.#");
  const int n = count.is_number_integer() ? count.get<int>() : 0;
  for (int i = 0; i < n; ++i)
    out.push_back({{"autoDelete", true},
                   {"type", "SCRATCH"},
                   {"interface", TextOf(d.Get(Sprintf("scratch_disk.%d.interface", i)))},
                   {"initializeParams", {{"diskType", type->RelativeLink()}}}});
  return out;
}

Result<json> expandAttachedDisk(const json& diskConfig, const ResourceDataAccess& d, const core::Config& config) {
  TV_TRY(std::string source, DiskRelativeLink(TextMember(diskConfig, "source"), d, config));
  json disk = {{"source", source}};
  if (diskConfig.contains("mode")) disk["mode"] = TextMember(diskConfig, "mode");
  if (diskConfig.contains("device_name")) disk["deviceName"] = TextMember(diskConfig, "device_name");
  const std::string raw = TextMember(diskConfig, "disk_encryption_key_raw");
  if (!raw.empty()) disk["diskEncryptionKey"] = {{"rawKey", raw}};
  if (diskConfig.contains("kms_key_self_link")) {
    const std::string kms = TextMember(diskConfig, "kms_key_self_link");
    if (!raw.empty() && !kms.empty()) return Fail("Only one of kms_key_self_link and disk_encryption_key_raw can be set");
    if (!kms.empty()) disk["diskEncryptionKey"] = {{"kmsKeyName", kms}};
  }
  return disk;
}

Result<std::optional<json>> expandInstanceGuestAccelerators(const ResourceDataAccess& d, const core::Config& config) {
  auto [accels, ok] = d.GetOk("guest_accelerator");
  if (!ok || !accels.is_array()) return std::optional<json>();
  json out = json::array();
  for (const Value& a : accels) {
    const std::int64_t count = a.is_object() && a.contains("count") && a["count"].is_number_integer()
                                   ? a["count"].get<std::int64_t>()
                                   : 0;
    if (count == 0) continue;
    Result<core::ZonalFieldValue> type = core::ParseAcceleratorFieldValue(TextMember(a, "type"), d, config);
    if (!type) return Fail(Sprintf("cannot parse accelerator type: %v", type.error()));
    out.push_back({{"acceleratorCount", count}, {"acceleratorType", type->RelativeLink()}});
  }
  return std::optional<json>(std::move(out));
}

Result<json> expandComputeInstance(const std::string& project, const ResourceDataAccess& d,
                                   const core::Config& config) {
  json inst = json::object();
  if (auto v = SetValue(d, "machine_type")) {
    Result<core::ZonalFieldValue> mt = core::ParseMachineTypesFieldValue(TextOf(*v), d, config);
    if (!mt) return Fail(Sprintf("Error loading machine type: %s", mt.error()));
    inst["machineType"] = mt->RelativeLink();
  }
  json disks = json::array();
  if (SetValue(d, "boot_disk")) {
    TV_TRY(json boot, expandBootDisk(d, config, project));
    disks.push_back(std::move(boot));
  }
  if (SetValue(d, "scratch_disk")) {
    TV_TRY(json scratch, expandScratchDisks(d, config, project));
    for (json& s : scratch) disks.push_back(std::move(s));
  }
  const Value attachedCount = d.Get("attached_disk.#");
  const int attached = attachedCount.is_number_integer() ? attachedCount.get<int>() : 0;
  for (int i = 0; i < attached; ++i) {
    TV_TRY(json disk, expandAttachedDisk(d.Get(Sprintf("attached_disk.%d", i)), d, config));
    disks.push_back(std::move(disk));
  }
  Result<json> scheduling = expandScheduling(d.Get("scheduling"));
  if (!scheduling) return Fail(Sprintf("Error creating scheduling: %s", scheduling.error()));
  Result<json> metadata = disks::resourceInstanceMetadata(d);
  if (!metadata) return Fail(Sprintf("Error creating metadata: %s", metadata.error()));
  Result<json> networks = expandNetworkInterfaces(d, config);
  if (!networks) return Fail(Sprintf("Error creating network interfaces: %s", networks.error()));
  Result<std::optional<json>> accels = expandInstanceGuestAccelerators(d, config);
  if (!accels) return Fail(Sprintf("Error creating guest accelerators: %s", accels.error()));

  auto text = [&](std::string_view key, std::string_view member) {
    if (std::string v = TextOf(d.Get(key)); !v.empty()) inst[std::string(member)] = v;
  };
  text("name", "name");
  text("description", "description");
  auto flag = [&](std::string_view key) { return d.Get(key).is_boolean() && d.Get(key).get<bool>(); };
  inst["canIpForward"] = flag("can_ip_forward");
  inst["deletionProtection"] = flag("deletion_protection");
  if (!disks.empty()) inst["disks"] = std::move(disks);
  if (!metadata->empty()) inst["metadata"] = std::move(*metadata);
  if (!networks->empty()) inst["networkInterfaces"] = std::move(*networks);
  if (std::optional<json> tags = resourceInstanceTags(d)) inst["tags"] = std::move(*tags);
  json labels = json::object();
  for (const auto& [k, v] : core::expandStringMap(d, "labels")) labels[k] = v;
  if (!labels.empty()) inst["labels"] = std::move(labels);
  if (json accounts = expandServiceAccounts(d.Get("service_account")); !accounts.empty())
    inst["serviceAccounts"] = std::move(accounts);
  if (*accels && !(*accels)->empty()) inst["guestAccelerators"] = std::move(**accels);
  text("min_cpu_platform", "minCpuPlatform");
  inst["scheduling"] = std::move(*scheduling);
  text("hostname", "hostname");
  if (std::optional<json> shielded = expandShieldedVmConfigs(d)) inst["shieldedVmConfig"] = std::move(*shielded);
  if (std::optional<json> display = expandDisplayDevice(d)) inst["displayDevice"] = std::move(*display);
  if (std::vector<std::string> policies = core::convertStringArr(d.Get("resource_policies")); !policies.empty())
    inst["resourcePolicies"] = policies;
  return inst;
}

Status waitUntilInstanceHasDesiredStatus(const core::Config& config, ResourceData& d) {
  const std::string desired = TextOf(d.Get("desired_status"));
  if (desired.empty()) return platform::Ok();
  platform::vz::StateChangeConf conf;
  for (const std::string& s : computeInstanceStatus())
    if (s != desired) conf.pending.push_back(s);
  conf.target = {desired};
  const std::string id = d.Id();
  conf.refresh = [&]() -> platform::vz::Refreshed {
    Result<std::optional<json>> inst = getInstance(config, d);
    if (!inst) {
      logPrintf("Error on InstanceStateRefresh: %s", inst.error());
      return {.result = {}, .state = "", .error = inst.error()};
    }
    if (!*inst) {
      // Not found yet: the waiter's own count of empty refreshes decides;
      // the instance the insert created keeps its id.
      d.SetId(id);
      return {.result = {}, .state = "", .error = std::nullopt};
    }
    return {.result = TextMember(**inst, "id"), .state = TextMember(**inst, "status"), .error = std::nullopt};
  };
  conf.delay = std::chrono::seconds(5);
  conf.min_timeout = std::chrono::seconds(2);
  conf.timeout = std::max<platform::Duration>(d.Timeout("update"), std::chrono::minutes(1));
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  Result<std::any> waited = conf.WaitForState(*env.clock);
  if (!waited) return Fail(Sprintf("Error waiting for instance to reach desired status %s: %s", desired, waited.error()));
  return platform::Ok();
}

Status resourceComputeInstanceCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string zone, core::getZone(d, *config));
  logPrintf("[DEBUG] Loading zone: %s", zone);
  Result<json> zoneRecord =
      config->clientCompute->Call(config->context, "zones.get", {.path = {{"project", project}, {"zone", zone}}});
  if (!zoneRecord) return Fail(Sprintf("Error loading zone '%s': %s", zone, zoneRecord.error()));
  TV_TRY(json inst, expandComputeInstance(project, d, *config));
  logPrintf("[INFO] Requesting instance creation");
  std::string zoneName = TextMember(*zoneRecord, "name");
  if (zoneName.empty()) zoneName = zone;
  Result<json> op = config->clientComputeBeta->Call(
      config->context, "instances.insert", {.path = {{"project", project}, {"zone", zoneName}}, .body = inst});
  if (!op) return Fail(Sprintf("Error creating instance: %s", op.error()));
  d.SetId(Sprintf("projects/%s/zones/%s/instances/%s", project, zone, TextMember(inst, "name")));
  Status waited = WaitComputeOperation(*config, *op, project, "instance to create", WaitMinutes(d, "create"));
  if (!waited) {
    // Only an operation that finished with an error means no instance; a
    // wait that ran out of time leaves one that may still come up.
    core::ClearIdIfOperationFailed(d, waited.error());
    return waited;
  }
  if (Status status = waitUntilInstanceHasDesiredStatus(*config, d); !status)
    return Fail(Sprintf("Error waiting for status: %s", status.error()));
  return resourceComputeInstanceRead(d, meta);
}

Value flattenBootDisk(const ResourceDataAccess& d, const json& disk, const core::Config& config) {
  json result = {{"auto_delete", disk.value("autoDelete", false)},
                 {"device_name", TextMember(disk, "deviceName")},
                 {"mode", TextMember(disk, "mode")},
                 {"source", core::ConvertSelfLinkToV1(TextMember(disk, "source"))},
                 {"disk_encryption_key_raw", TextOf(d.Get("boot_disk.0.disk_encryption_key_raw"))}};
  Result<json> details = getDisk(TextMember(disk, "source"), d, config);
  if (!details) {
    logPrintf("[WARN] Cannot retrieve boot disk details: %s", details.error());
    if (SetValue(d, "boot_disk.0.initialize_params.#")) result["initialize_params"] = d.Get("boot_disk.0.initialize_params");
  } else {
    json params = {{"type", LastSegment(TextMember(*details, "type"))},
                   {"image", TextMember(*details, "sourceImage")},
                   {"labels", details->value("labels", json::object())}};
    // sizeGb comes as a decimal text.
    const json size = details->value("sizeGb", json());
    std::int64_t sizeGb = 0;
    if (size.is_number_integer()) sizeGb = size.get<std::int64_t>();
    if (size.is_string()) {
      const std::string& text = size.get_ref<const std::string&>();
      std::from_chars(text.data(), text.data() + text.size(), sizeGb);
    }
    params["size"] = sizeGb;
    result["initialize_params"] = json::array({std::move(params)});
  }
  if (auto key = disk.find("diskEncryptionKey"); key != disk.end() && key->is_object()) {
    if (std::string sha = TextMember(*key, "sha256"); !sha.empty()) result["disk_encryption_key_sha256"] = sha;
    if (std::string kms = TextMember(*key, "kmsKeyName"); !kms.empty()) result["kms_key_self_link"] = KmsKeyName(kms);
  }
  return json::array({std::move(result)});
}

Status resourceComputeInstanceRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::optional<json> found, getInstance(*config, d));
  if (!found) return platform::Ok();
  const json& inst = *found;
  // An answer without a metadata or scheduling record reads as empty ones.
  const json metadataRecord = inst.contains("metadata") && inst["metadata"].is_object() ? inst["metadata"] : json::object();
  std::map<std::string, std::string> md = disks::flattenMetadataBeta(metadataRecord);
  const Value configured = d.Get("metadata");
  if (!(configured.is_object() && configured.contains("startup-script"))) {
    auto it = md.find("startup-script");
    (void)d.Set("metadata_startup_script", it == md.end() ? std::string() : it->second);
    if (it != md.end()) md.erase(it);
  } else if (SetValue(d, "metadata_startup_script")) {
    md.erase("startup-script");
  }
  json mdValue = json::object();
  for (const auto& [k, v] : md) mdValue[k] = v;
  if (Status s = d.Set("metadata", mdValue); !s) return Fail(Sprintf("Error setting metadata: %s", s.error()));
  (void)d.Set("metadata_fingerprint", TextMember(metadataRecord, "fingerprint"));
  (void)d.Set("can_ip_forward", inst.value("canIpForward", false));
  (void)d.Set("machine_type", LastSegment(TextMember(inst, "machineType")));

  TV_TRY(FlattenedNetworkInterfaces nics,
         flattenNetworkInterfaces(d, *config, inst.value("networkInterfaces", json::array())));
  TV_TRY_STATUS(d.Set("network_interface", nics.interfaces));
  d.SetConnInfo({{"type", "ssh"}, {"host", !nics.externalIP.empty() ? nics.externalIP : nics.internalIP}});

  if (auto tags = inst.find("tags"); tags != inst.end() && tags->is_object()) {
    (void)d.Set("tags_fingerprint", TextMember(*tags, "fingerprint"));
    (void)d.Set("tags", tags->value("items", json::array()));
  }
  TV_TRY_STATUS(d.Set("labels", inst.value("labels", json::object())));
  if (std::string fp = TextMember(inst, "labelFingerprint"); !fp.empty()) (void)d.Set("label_fingerprint", fp);

  // Attached disks in configuration order, then the ones it does not name.
  std::map<std::string, int> index;
  const Value attachedCount = d.Get("attached_disk.#");
  const int configuredDisks = attachedCount.is_number_integer() ? attachedCount.get<int>() : 0;
  for (int i = 0; i < configuredDisks; ++i) {
    const Value entry = d.Get(Sprintf("attached_disk.%d", i));
    if (entry.is_null()) continue;
    TV_TRY(std::string link, DiskRelativeLink(TextMember(entry, "source"), d, *config));
    index[link] = i;
  }
  std::vector<json> slots(configuredDisks);
  std::vector<json> extra;
  json scratch = json::array();
  for (const json& disk : inst.value("disks", json::array())) {
    if (disk.value("boot", false)) {
      (void)d.Set("boot_disk", flattenBootDisk(d, disk, *config));
    } else if (TextMember(disk, "type") == "SCRATCH") {
      scratch.push_back({{"interface", TextMember(disk, "interface")}});
    } else {
      TV_TRY(std::string link, DiskRelativeLink(TextMember(disk, "source"), d, *config));
      auto at = index.find(link);
      json m = {{"source", core::ConvertSelfLinkToV1(TextMember(disk, "source"))},
                {"device_name", TextMember(disk, "deviceName")},
                {"mode", TextMember(disk, "mode")}};
      if (auto key = disk.find("diskEncryptionKey"); key != disk.end() && key->is_object()) {
        if (at != index.end()) {
          const std::string raw = TextOf(d.Get(Sprintf("attached_disk.%d.disk_encryption_key_raw", at->second)));
          if (!raw.empty()) m["disk_encryption_key_raw"] = raw;
        }
        if (std::string kms = TextMember(*key, "kmsKeyName"); !kms.empty()) m["kms_key_self_link"] = KmsKeyName(kms);
        if (std::string sha = TextMember(*key, "sha256"); !sha.empty()) m["disk_encryption_key_sha256"] = sha;
      }
      if (at != index.end())
        slots[at->second] = std::move(m);
      else
        extra.push_back(std::move(m));
    }
  }
  (void)d.Set("resource_policies", inst.value("resourcePolicies", json::array()));
  json attached = json::array();
  for (json& s : slots)
    if (!s.is_null()) attached.push_back(std::move(s));
  for (json& e : extra) attached.push_back(std::move(e));

  std::string zone = LastSegment(TextMember(inst, "zone"));
  if (zone.empty()) {
    TV_TRY(zone, core::getZone(d, *config));
  }
  (void)d.Set("zone", zone);
  (void)d.Set("service_account", flattenServiceAccounts(inst.value("serviceAccounts", json::array())));
  (void)d.Set("attached_disk", attached);
  (void)d.Set("scratch_disk", scratch);
  (void)d.Set("scheduling",
              flattenScheduling(inst.contains("scheduling") && inst["scheduling"].is_object() ? inst["scheduling"]
                                                                                              : json::object()));
  json accels = json::array();
  for (const json& a : inst.value("guestAccelerators", json::array()))
    accels.push_back({{"count", a.value("acceleratorCount", 0)}, {"type", TextMember(a, "acceleratorType")}});
  (void)d.Set("guest_accelerator", accels);
  json shielded = json::array();
  if (auto s = inst.find("shieldedVmConfig"); s != inst.end() && s->is_object())
    shielded.push_back({{"enable_secure_boot", s->value("enableSecureBoot", false)},
                        {"enable_vtpm", s->value("enableVtpm", false)},
                        {"enable_integrity_monitoring", s->value("enableIntegrityMonitoring", false)}});
  (void)d.Set("shielded_instance_config", shielded);
  if (auto dd = inst.find("displayDevice"); dd != inst.end() && dd->is_object())
    (void)d.Set("enable_display", dd->value("enableDisplay", false));
  (void)d.Set("cpu_platform", TextMember(inst, "cpuPlatform"));
  (void)d.Set("min_cpu_platform", TextMember(inst, "minCpuPlatform"));
  (void)d.Set("deletion_protection", inst.value("deletionProtection", false));
  (void)d.Set("self_link", core::ConvertSelfLinkToV1(TextMember(inst, "selfLink")));
  if (auto id = inst.find("id"); id != inst.end())
    (void)d.Set("instance_id", id->is_string() ? id->get<std::string>() : id->dump());
  (void)d.Set("project", project);
  (void)d.Set("name", TextMember(inst, "name"));
  (void)d.Set("description", TextMember(inst, "description"));
  (void)d.Set("hostname", TextMember(inst, "hostname"));
  (void)d.Set("current_status", TextMember(inst, "status"));
  if (!TextOf(d.Get("desired_status")).empty()) (void)d.Set("desired_status", TextMember(inst, "status"));
  d.SetId(Sprintf("projects/%s/zones/%s/instances/%s", project, zone, TextMember(inst, "name")));
  return platform::Ok();
}

Status resourceComputeInstanceDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string zone, core::getZone(d, *config));
  const std::string name = TextOf(d.Get("name"));
  logPrintf("[INFO] Requesting instance deletion: %s", name);
  if (d.Get("deletion_protection").is_boolean() && d.Get("deletion_protection").get<bool>())
    return Fail(Sprintf("Cannot delete instance %s: instance Deletion Protection is enabled. Set deletion_protection "
                        "to false for this resource and run \"varozudaz apply\" before attempting to delete it.",
                        name));
  Result<json> op = config->clientCompute->Call(
      config->context, "instances.delete", {.path = {{"project", project}, {"zone", zone}, {"instance", name}}});
  if (!op) {
    // Gone already: deleted.
    if (core::isZentaraApiErrorWithCode(op.error(), 404)) {
      d.SetId("");
      return platform::Ok();
    }
    return Fail(Sprintf("Error deleting instance: %s", op.error()));
  }
  TV_TRY_STATUS(WaitComputeOperation(*config, *op, project, "instance to delete", WaitMinutes(d, "delete")));
  d.SetId("");
  return platform::Ok();
}

Status resourceComputeInstanceImportState(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceConfigOf(meta));
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/instances/(?P<name>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"},
                                    d, *config));
  Result<std::string> id = core::replaceVars(d, config, "projects/{{project}}/zones/{{zone}}/instances/{{name}}");
  if (!id) return Fail(Sprintf("Error constructing id: %s", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

}  // namespace provider::instances

#include "provider/instances/resource_compute_instance.h"

#include <chrono>

#include <openssl/sha.h>

#include "platform/base64.h"

#include "platform/vz/validation.h"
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

}  // namespace provider::instances

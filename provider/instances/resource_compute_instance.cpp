/*
 * Implements a virtual machine instance as a managed resource: its schema, the checks made at
 * plan, and create, read, update, delete and import. Create turns the configuration into one
 * request body, waits for the operation and finishes with the read, as a successful update does,
 * so the state holds what the service reports. An update sends a separate request per kind of
 * change and waits for each before the next. Changes that need a stopped machine are grouped
 * between one stop and one start. The expanders build request records from configuration, the
 * flatteners do the reverse.
 */
#include "provider/instances/resource_compute_instance.h"
#include "provider/instances/resource_compute_instance_migrate.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <chrono>

#include <openssl/sha.h>

#include "platform/base64.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/create_check.h"
#include "provider/core/answer.h"
#include "provider/core/retry_transport.h"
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
#include "provider/core/text.h"
#include "provider/disks/image.h"
#include "provider/instances/compute_instance_helpers.h"

namespace provider::instances {

using platform::Fail;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceDiff;
using platform::vz::Value;

// Each optional field of the boot disk block gets this list as its "at least one of" group, so a
// block with nothing in it is refused. The paths use index 0, which is enough because the schema
// limits the block to one entry. A new field that should count as filling the block has to be
// added here as well.
const std::vector<std::string>& bootDiskKeys() {
  static const std::vector<std::string> keys = {
      "boot_disk.0.auto_delete",       "boot_disk.0.device_name", "boot_disk.0.disk_encryption_key_raw",
      "boot_disk.0.kms_key_self_link", "boot_disk.0.initialize_params", "boot_disk.0.mode",
      "boot_disk.0.source",
  };
  return keys;
}

// The same kind of group for the nested parameters of a new boot disk: size, type, image or
// labels, one of which has to be given once the block is written.
const std::vector<std::string>& initializeParamsKeys() {
  static const std::vector<std::string> keys = {
      "boot_disk.0.initialize_params.0.size", "boot_disk.0.initialize_params.0.type",
      "boot_disk.0.initialize_params.0.image", "boot_disk.0.initialize_params.0.labels"};
  return keys;
}

// The group for the scheduling block. It works with index 0 because that list, too, is limited to
// one entry.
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

// waitUntilInstanceHasDesiredStatus takes each of these but the wanted one as pending. A status
// absent from the list would be neither pending nor the target for the waiter.
const std::vector<std::string>& computeInstanceStatus() {
  static const std::vector<std::string> statuses = {"PROVISIONING", "REPAIRING", "RUNNING",
                                                    "STAGING",      "STOPPED",   "STOPPING",
                                                    "SUSPENDED",    "SUSPENDING", "TERMINATED"};
  return statuses;
}

namespace {

using namespace platform::vz;

// These fields are computed as well as optional: flattenBootDisk fills them from the disk's own
// record when it can be read. All of them force a new instance, so the update has no branch for
// them.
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

// The two key fields exclude each other, since a disk record carries a single diskEncryptionKey.
// The raw key is kept by flattenBootDisk from the resource data, while the SHA-256 and the key
// name come from the service's answer.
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
      {"source", String().Optional().Computed().ForceNew()
                     .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName))
                     .AtLeastOneOf(group)},
  };
}

// Unlike the boot disk, no field here forces a new instance: UpdateAttachedDisks handles a changed
// entry by detaching and attaching. The two keys exclude each other here too, but a conflict path
// needs a fixed index and this list can have many entries, so createChecksDiff and
// expandAttachedDisk do the check.
SchemaMap AttachedDiskBlock() {
  return {
      {"source", String().Required().DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
      {"device_name", String().Optional().Computed()},
      {"mode", String().Optional().Default("READ_WRITE").Validate(StringInSlice({"READ_WRITE", "READ_ONLY"}, false))},
      {"disk_encryption_key_raw", String().Optional().Sensitive()},
      {"kms_key_self_link", String().Optional().Computed().DiffSuppress(core::compareSelfLinkRelativePaths)},
      {"disk_encryption_key_sha256", String().Computed()},
  };
}

// Network, subnetwork and address force a new instance. The access configurations and alias ranges
// do not, and UpdateNetworkInterfaces changes them in place. The interface name is computed, and
// the update uses it to match configured interfaces with live ones.
SchemaMap NetworkInterfaceBlock() {
  return {
      {"network", String().Optional().Computed().ForceNew()
                      .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
      {"subnetwork", String().Optional().Computed().ForceNew()
                         .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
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

// Preemptible and the node affinities force a new instance, while the other two fields can be
// changed on an existing one through the setScheduling request.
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

// Scopes are stored in canonical form, so an alias and the full scope it stands for give the same
// state value. A value that is not text is passed on as its JSON text.
std::string CanonicalScope(const Value& v) {
  return core::canonicalizeServiceScope(v.is_string() ? v.get<std::string>() : v.dump());
}

// A field marked ForceNew leads to a replacement and needs no code in the update. One that is
// optional and not so marked has to be handled in resourceComputeInstanceUpdate, or its change
// would be accepted and never sent. allow_stopping_for_update is the exception: it is a permission
// that the code here reads and does not send.
SchemaMap InstanceSchema() {
  return {
      {"boot_disk", ListOf(BootDiskBlock()).Required().ForceNew().MaxItems(1)},
      // The type by its name, zonal path or link, in the instance's project
      // and zone (the state holds its name).
      {"machine_type", String().Required().DiffSuppress(core::ReferenceForms{
                           .form = core::ReferenceForm::kZonal, .collection = "machineTypes", .resource_scope = true})},
      {"name", String().Required().ForceNew()},
      {"network_interface", ListOf(NetworkInterfaceBlock()).Required().ForceNew()},
      {"allow_stopping_for_update", Bool().Optional()},
      // Read back in the configuration's order: a reorder is no change.
      {"attached_disk", ListOf(AttachedDiskBlock()).Optional().Unordered()},
      {"can_ip_forward", Bool().Optional().ForceNew().Default(false)},
      {"description", String().Optional().ForceNew()},
      {"deletion_protection", Bool().Optional().Default(false)},
      {"enable_display", Bool().Optional()},
      {"guest_accelerator", ListOf(SchemaMap{
                                       {"count", Int().Required().ForceNew()},
                                       {"type", String().Required().ForceNew().DiffSuppress(
                                                    core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
                                   })
                                .Optional()
                                .Computed()
                                .ForceNew()
                                .AttrMode()},
      {"labels", MapOf(String()).Optional()},
      {"metadata", MapOf(String()).Optional()},
      {"metadata_startup_script", String().Optional().ForceNew()},
      // An emptied platform is sent (as "Automatic"): its "" is a setting.
      {"min_cpu_platform", String().Optional().Computed().ZeroIsSent()},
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
      {"zone", String().Optional().Computed().ForceNew().DiffSuppress(core::CompareLocationForms())},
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

// Defined further down beside the update helpers it relies on, and declared here because
// resourceComputeInstance lists it among the plan checks.
Status stopAcknowledgedDiff(ResourceDiff& d, const Meta& meta);

// The create's refusals of configured values, made at plan so that nothing
// is sent before them.
Status createChecksDiff(ResourceDiff& d, const Meta& meta) {
  (void)meta;
  // Both fields stand for one metadata key: the read moves "startup-script" into
  // metadata_startup_script unless the configured metadata has that key. With both set there would
  // be two sources for one value.
  const Value script = d.Get("metadata_startup_script");
  const Value md = d.Get("metadata");
  if (script.is_string() && !script.get<std::string>().empty() && md.is_object() && md.contains("startup-script"))
    return Fail("Cannot provide both metadata_startup_script and metadata.startup-script.");
  const Value disks = d.Get("attached_disk");
  if (disks.is_array())
    for (const Value& disk : disks) {
      // An entry that is not an object is passed over, and a key that is missing, null or not text
      // counts as empty. The check therefore refuses only when both keys are known and filled.
      if (!disk.is_object()) continue;
      auto text = [&](const char* key) {
        auto it = disk.find(key);
        return it != disk.end() && it->is_string() ? it->get<std::string>() : std::string();
      };
      if (!text("disk_encryption_key_raw").empty() && !text("kms_key_self_link").empty())
        return Fail("Only one of kms_key_self_link and disk_encryption_key_raw can be set");
    }
  return platform::Ok();
}

}  // namespace

// Puts the schema, the operations and the plan checks together. The create must be assigned before
// check_create, which is built from it; the other way round it would receive an empty function.
std::shared_ptr<platform::vz::Resource> resourceComputeInstance() {
  auto r = std::make_shared<Resource>();
  r->schema = InstanceSchema();
  r->schema_version = kComputeInstanceSchemaVersion;
  r->migrate_state = resourceComputeInstanceMigrateState;
  r->create = resourceComputeInstanceCreate;
  // Its name goes in the insert's body, and in the paths of the requests after it.
  r->check_create = core::CreateCheckNaming(r->create, {{"name"}});
  r->read = resourceComputeInstanceRead;
  r->update = resourceComputeInstanceUpdate;
  r->delete_ = resourceComputeInstanceDelete;
  r->importer = resourceComputeInstanceImportState;
  r->timeouts.create = std::chrono::minutes(20);
  r->timeouts.update = std::chrono::minutes(20);
  r->timeouts.delete_ = std::chrono::minutes(20);
  // The accelerator step runs only when that field changed, and it may take the change out of the
  // plan. The other three steps leave the plan as it is and just refuse it, each deciding for
  // itself whether it concerns a creation or an existing instance.
  r->customize_diff = All({
      If([](const ResourceDiff& d, const Meta&) { return d.HasChange("guest_accelerator"); },
         suppressEmptyGuestAcceleratorDiff),
      desiredStatusDiff,
      stopAcknowledgedDiff,
      createChecksDiff,
  });
  return r;
}

// An entry with count 0 asks for no accelerator, and expandInstanceGuestAccelerators leaves it out
// of the request, so it would read back as an empty list and be planned again. The change is
// cleared when the old list is empty and the new one is a single entry with count 0.
Status suppressEmptyGuestAcceleratorDiff(ResourceDiff& d, const Meta& meta) {
  (void)meta;
  auto [o, n] = d.GetChange("guest_accelerator");
  if (!o.is_array()) return Fail("Expected old guest accelerator diff to be a slice");
  if (!n.is_array()) return Fail("Expected new guest accelerator diff to be a slice");
  // Going from one accelerator to a count of 0 remains a change, since the old list is not empty.
  // Two new entries remain one as well, even if both counts are 0.
  if (!o.empty() || n.size() != 1) return platform::Ok();
  const Value& first = n[0];
  if (!first.is_object()) return Fail("Unable to type assert guest accelerator");
  // The count can arrive as a number or as the text "0"; a missing count is not taken for zero.
  auto count = first.find("count");
  const bool zero = count != first.end() && ((count->is_number() && count->get<double>() == 0) ||
                                             (count->is_string() && count->get<std::string>() == "0"));
  if (zero) return d.Clear("guest_accelerator");
  return platform::Ok();
}

// An empty old name means that no instance is in the state yet, so this is a creation. Then
// desired_status may be empty or RUNNING. On an existing instance TERMINATED passes, because the
// update can stop it.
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

// The key is Base64 text and the digest covers the decoded bytes, not the text. The 32 bytes of
// the digest become 44 characters of Base64. A key that cannot be decoded returns the decoder's
// error.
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

// Null, numbers and objects give "", so callers can treat a missing value and an empty one alike.
std::string TextOf(const Value& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// A value the resource data reports as set and not empty.
std::optional<Value> SetValue(const ResourceDataAccess& d, std::string_view key) {
  auto [v, ok] = d.GetOk(key);
  if (!ok) return std::nullopt;
  return v;
}

// Whole minutes, never under one: a shorter time-out still waits a minute
// rather than failing a request the API accepted.
int WaitMinutes(const ResourceData& d, std::string_view op) {
  // The cast cuts fractions off: 90 seconds become 1 minute, and 30 seconds become 0, which the
  // next line raises to 1.
  const auto m = std::chrono::duration_cast<std::chrono::minutes>(d.Timeout(op)).count();
  return std::max<int>(1, static_cast<int>(m));
}

// Both clients are checked here once. The helpers below take the configuration by reference and
// use its clients without testing them, so each operation has to go through this function first.
Result<const core::Config*> InstanceConfigOf(const Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config || !config->clientCompute || !config->clientComputeBeta)
    return Fail("the provider is not configured");
  return config;
}

// A disk reference as its relative link: regional when it names a region.
Result<std::string> DiskRelativeLink(const std::string& source, const ResourceDataAccess& d,
                                     const core::Config& config) {
  // The slash is part of the test: a zonal disk named "regions-backup" does not contain "regions/"
  // and is parsed as zonal, while "projects/p/regions/r/disks/d" is parsed as regional.
  if (source.find("regions/") != std::string::npos) {
    TV_TRY(core::RegionalFieldValue v, core::ParseRegionDiskFieldValue(source, d, config));
    return v.RelativeLink();
  }
  TV_TRY(core::ZonalFieldValue v, core::ParseDiskFieldValue(source, d, config));
  return v.RelativeLink();
}

// Cuts a version off the key's name: ".../cryptoKeys/k/cryptoKeyVersions/3" becomes
// ".../cryptoKeys/k", the form a configuration uses when it names the key alone. Without a
// version, find returns npos and substr keeps the whole name.
std::string KmsKeyName(const std::string& name) { return name.substr(0, name.find("/cryptoKeyVersions")); }

// The records that the shared flatteners read leniently (the scheduling,
// the network interfaces and the service accounts), checked member by
// member first, so that one of another type is an error naming it.
Status CheckInstanceRecords(const core::AnswerView& inst, const core::AnswerView& scheduling) {
  // The values read in this function are dropped, because only a failure matters here. The read
  // calls it before it sets any field, so a member of the wrong type stops it while the old state
  // is still whole.
  TV_TRY_STATUS(scheduling.Text("onHostMaintenance"));
  TV_TRY_STATUS(scheduling.Bool("preemptible"));
  TV_TRY_STATUS(scheduling.Bool("automaticRestart"));
  TV_TRY(std::vector<core::AnswerView> affinities, scheduling.Objects("nodeAffinities"));
  for (const core::AnswerView& a : affinities) {
    TV_TRY_STATUS(a.Text("key"));
    TV_TRY_STATUS(a.Text("operator"));
    TV_TRY_STATUS(a.Texts("values"));
  }
  TV_TRY(std::vector<core::AnswerView> nics, inst.Objects("networkInterfaces"));
  for (const core::AnswerView& nic : nics) {
    for (const char* m : {"name", "network", "subnetwork", "networkIP"}) TV_TRY_STATUS(nic.Text(m));
    // The nested lists are walked as well, so a bad member inside a single access configuration or
    // alias range is found just like one at the top of the record.
    TV_TRY(std::vector<core::AnswerView> access, nic.Objects("accessConfigs"));
    for (const core::AnswerView& ac : access) {
      for (const char* m : {"natIP", "networkTier", "publicPtrDomainName"}) TV_TRY_STATUS(ac.Text(m));
      TV_TRY_STATUS(ac.Bool("setPublicPtr"));
    }
    TV_TRY(std::vector<core::AnswerView> ranges, nic.Objects("aliasIpRanges"));
    for (const core::AnswerView& r : ranges)
      for (const char* m : {"ipCidrRange", "subnetworkRangeName"}) TV_TRY_STATUS(r.Text(m));
  }
  TV_TRY(std::vector<core::AnswerView> accounts, inst.Objects("serviceAccounts"));
  for (const core::AnswerView& a : accounts) {
    TV_TRY_STATUS(a.Text("email"));
    TV_TRY_STATUS(a.Texts("scopes"));
  }
  return platform::Ok();
}

// Operations are polled through the v1 client even when the beta client started them. The
// environment built here supplies the waiter's surroundings, and the caller gives the limit in
// whole minutes.
Status WaitComputeOperation(const core::Config& config, const json& op, const std::string& project,
                            std::string_view activity, int minutes) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, config.clientCompute->rest(), op, project, activity, minutes);
}

}  // namespace

// Has three outcomes: an error, a record, or an empty optional when the instance does not exist.
// In the last case handleNotFoundError accepts the error and has the resource forgotten, so a
// caller that wants to keep the id must set it again, as the status waiter does.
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

// Asks for the disk in the project and zone that the reference itself names; parts it leaves out
// are completed from the resource data and the configuration.
Result<json> getDisk(const std::string& disk, const ResourceDataAccess& d, const core::Config& config) {
  TV_TRY(core::ZonalFieldValue v, core::ParseDiskFieldValue(disk, d, config));
  return config.clientCompute->Call(config.context, "disks.get",
                                    {.path = {{"project", v.Project}, {"zone", v.Zone}, {"disk", v.Name}}});
}

// Builds the record with boot set to true and adds other members only where the data has a value,
// so the service chooses the rest. The source names an existing disk, while initializeParams
// describes a disk to be made together with the instance.
Result<json> expandBootDisk(const ResourceDataAccess& d, const core::Config& config, const std::string& project) {
  json disk = {{"autoDelete", d.Get("boot_disk.0.auto_delete").is_boolean() &&
                                  d.Get("boot_disk.0.auto_delete").get<bool>()},
               {"boot", true}};
  if (auto v = SetValue(d, "boot_disk.0.device_name")) disk["deviceName"] = TextOf(*v);
  if (auto v = SetValue(d, "boot_disk.0.disk_encryption_key_raw"); v && !TextOf(*v).empty())
    disk["diskEncryptionKey"] = {{"rawKey", TextOf(*v)}};
  // This assignment would replace a raw key written just above. The schema makes the two fields
  // conflict, so at most one of them is expected to be filled.
  if (auto v = SetValue(d, "boot_disk.0.kms_key_self_link"); v && !TextOf(*v).empty())
    disk["diskEncryptionKey"] = {{"kmsKeyName", TextOf(*v)}};
  if (auto v = SetValue(d, "boot_disk.0.source")) {
    TV_TRY(core::ZonalFieldValue source, core::ParseDiskFieldValue(TextOf(*v), d, config));
    disk["source"] = source.RelativeLink();
  }
  if (SetValue(d, "boot_disk.0.initialize_params")) {
    json params = json::object();
    if (auto v = SetValue(d, "boot_disk.0.initialize_params.0.size")) params["diskSizeGb"] = *v;
    // A bare type is completed to a link in the instance's project and zone: "pd-ssd" in project p
    // and zone z becomes "projects/p/zones/z/diskTypes/pd-ssd".
    if (auto v = SetValue(d, "boot_disk.0.initialize_params.0.type")) {
      const std::string type = TextOf(*v);
      Result<core::ZonalFieldValue> parsed =
          core::parseZonalFieldValue("diskTypes", type, "project", "zone", d, config, false);
      if (!parsed) return Fail(Sprintf("Error loading disk type '%s': %s", type, parsed.error()));
      params["diskType"] = parsed->RelativeLink();
    }
    // The configured image can be a short form, so it is resolved to a definite reference before
    // it is sent. A failure names the text the user wrote, not the expanded one.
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
  // The type is the same for every scratch disk, so its link is built once before the loop. This
  // parse also happens when the count below turns out to be 0.
  Result<core::ZonalFieldValue> type =
      core::parseZonalFieldValue("diskTypes", "local-ssd", "project", "zone", d, config, false);
  if (!type) return Fail(Sprintf("Error loading disk type 'local-ssd': %s", type.error()));
  json out = json::array();
  // The ".#" key gives the number of entries in a list; anything but an integer counts as none,
  // and the result is an empty array.
  const Value count = d.Get("scratch_disk.#");
  const int n = count.is_number_integer() ? count.get<int>() : 0;
  for (int i = 0; i < n; ++i)
    out.push_back({{"autoDelete", true},
                   {"type", "SCRATCH"},
                   {"interface", TextOf(d.Get(Sprintf("scratch_disk.%d.interface", i)))},
                   {"initializeParams", {{"diskType", type->RelativeLink()}}}});
  return out;
}

// Serves the create, and also the update, which expands old and new entries and compares digests
// of the results. A member added to this record therefore becomes part of a disk's identity, and a
// difference in it leads to a detach and an attach.
Result<json> expandAttachedDisk(const json& diskConfig, const ResourceDataAccess& d, const core::Config& config) {
  TV_TRY(std::string source, DiskRelativeLink(core::memberText(diskConfig, "source"), d, config));
  json disk = {{"source", source}};
  // Mode and device name are copied whenever the entry has the key, even with an empty text, while
  // the source has already been turned into a relative link.
  if (diskConfig.contains("mode")) disk["mode"] = core::memberText(diskConfig, "mode");
  if (diskConfig.contains("device_name")) disk["deviceName"] = core::memberText(diskConfig, "device_name");
  const std::string raw = core::memberText(diskConfig, "disk_encryption_key_raw");
  if (!raw.empty()) disk["diskEncryptionKey"] = {{"rawKey", raw}};
  if (diskConfig.contains("kms_key_self_link")) {
    const std::string kms = core::memberText(diskConfig, "kms_key_self_link");
    // The plan makes the same check, but this function also runs on values that were filled in
    // after the plan, so the refusal is repeated here before a record with a single key slot is
    // built.
    if (!raw.empty() && !kms.empty()) return Fail("Only one of kms_key_self_link and disk_encryption_key_raw can be set");
    if (!kms.empty()) disk["diskEncryptionKey"] = {{"kmsKeyName", kms}};
  }
  return disk;
}

// Gives an empty optional when the field is not set and an array otherwise. The array can be empty
// too, when each entry has count 0, and expandComputeInstance then sends no accelerators in either
// case.
Result<std::optional<json>> expandInstanceGuestAccelerators(const ResourceDataAccess& d, const core::Config& config) {
  auto [accels, ok] = d.GetOk("guest_accelerator");
  if (!ok || !accels.is_array()) return std::optional<json>();
  json out = json::array();
  for (const Value& a : accels) {
    const std::int64_t count = a.is_object() && a.contains("count") && a["count"].is_number_integer()
                                   ? a["count"].get<std::int64_t>()
                                   : 0;
    // A missing or non-integer count was turned into 0 above, so such an entry is skipped before
    // its type is parsed.
    if (count == 0) continue;
    Result<core::ZonalFieldValue> type = core::ParseAcceleratorFieldValue(core::memberText(a, "type"), d, config);
    if (!type) return Fail(Sprintf("cannot parse accelerator type: %v", type.error()));
    out.push_back({{"acceleratorCount", count}, {"acceleratorType", type->RelativeLink()}});
  }
  return std::optional<json>(std::move(out));
}

// Builds the body of the insert request. startInstanceOperation calls it as well, to collect the
// disks' encryption keys, so it must keep working on the data of an instance that already exists
// and must not change that data.
Result<json> expandComputeInstance(const std::string& project, const ResourceDataAccess& d,
                                   const core::Config& config) {
  json inst = json::object();
  if (auto v = SetValue(d, "machine_type")) {
    Result<core::ZonalFieldValue> mt = core::ParseMachineTypesFieldValue(TextOf(*v), d, config);
    if (!mt) return Fail(Sprintf("Error loading machine type: %s", mt.error()));
    inst["machineType"] = mt->RelativeLink();
  }
  // The disks are put in a fixed order: the boot disk, then the scratch disks, then the attached
  // ones in the order of the configuration.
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

  // Leaves an empty text out of the body, so the service sees the member as not given rather than
  // as set to "".
  auto text = [&](std::string_view key, std::string_view member) {
    if (std::string v = TextOf(d.Get(key)); !v.empty()) inst[std::string(member)] = v;
  };
  text("name", "name");
  text("description", "description");
  auto flag = [&](std::string_view key) { return d.Get(key).is_boolean() && d.Get(key).get<bool>(); };
  // The two flags are sent even when false, unlike the texts around them.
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
  // The first star opens the Result, whose error was handled above, and the test then asks whether
  // the optional inside holds a list. The move needs both steps, hence the two stars.
  if (*accels && !(*accels)->empty()) inst["guestAccelerators"] = std::move(**accels);
  text("min_cpu_platform", "minCpuPlatform");
  // Scheduling is written without a test for emptiness, so the body has this member even when the
  // configuration has no scheduling block.
  inst["scheduling"] = std::move(*scheduling);
  text("hostname", "hostname");
  if (std::optional<json> shielded = expandShieldedVmConfigs(d)) inst["shieldedVmConfig"] = std::move(*shielded);
  if (std::optional<json> display = expandDisplayDevice(d)) inst["displayDevice"] = std::move(*display);
  if (std::vector<std::string> policies = core::convertStringArr(d.Get("resource_policies")); !policies.empty())
    inst["resourcePolicies"] = policies;
  return inst;
}

// Polls the instance until its status equals desired_status, or returns at once when none is
// configured. The create calls it after its operation has finished, because a finished insert does
// not by itself prove that the machine has reached RUNNING.
Status waitUntilInstanceHasDesiredStatus(const core::Config& config, ResourceData& d) {
  const std::string desired = TextOf(d.Get("desired_status"));
  if (desired.empty()) return platform::Ok();
  platform::vz::StateChangeConf conf;
  // With RUNNING wanted, the other eight statuses are pending. TERMINATED is among them, so a
  // machine that is found stopped is waited for until the time runs out.
  for (const std::string& s : computeInstanceStatus())
    if (s != desired) conf.pending.push_back(s);
  conf.target = {desired};
  // The id is copied before polling begins, since a poll that finds no instance can clear it in
  // the resource data.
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
    // The instance's id is the result and its status the state. An instance that exists thus gives
    // a result that is not empty, unlike the not-found case above.
    return {
        .result = core::memberText(**inst, "id"), .state = core::memberText(**inst, "status"), .error = std::nullopt};
  };
  conf.delay = std::chrono::seconds(5);
  conf.min_timeout = std::chrono::seconds(2);
  // The limit comes from the update's time-out and is raised to one minute when it is shorter.
  conf.timeout = std::max<platform::Duration>(d.Timeout("update"), std::chrono::minutes(1));
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  Result<std::any> waited = conf.WaitForState(*env.clock);
  if (!waited) return Fail(Sprintf("Error waiting for instance to reach desired status %s: %s", desired, waited.error()));
  return platform::Ok();
}

// The order matters: the zone is checked, the body built, the insert sent, the id set, the
// operation awaited, and then the status. Failures before the insert leave nothing behind, while
// later ones have to consider an instance that may exist.
Status resourceComputeInstanceCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string zone, core::getZone(d, *config));
  logPrintf("[DEBUG] Loading zone: %s", zone);
  // Loading the zone first turns a wrong zone into an error that names it, before the instance is
  // requested.
  Result<json> zoneRecord =
      config->clientCompute->Call(config->context, "zones.get", {.path = {{"project", project}, {"zone", zone}}});
  if (!zoneRecord) return Fail(Sprintf("Error loading zone '%s': %s", zone, zoneRecord.error()));
  TV_TRY(json inst, expandComputeInstance(project, d, *config));
  logPrintf("[INFO] Requesting instance creation");
  // The path uses the name from the zone's record and falls back to the configured zone when the
  // answer has none.
  std::string zoneName = core::memberText(*zoneRecord, "name");
  if (zoneName.empty()) zoneName = zone;
  Result<json> op = config->clientComputeBeta->Call(
      config->context, "instances.insert", {.path = {{"project", project}, {"zone", zoneName}}, .body = inst});
  if (!op) return Fail(Sprintf("Error creating instance: %s", op.error()));
  // The id is set as soon as the request is accepted and before the wait. If the wait fails for
  // lack of time, the instance is still recorded and can be read or deleted later.
  d.SetId(Sprintf("projects/%s/zones/%s/instances/%s", project, zone, core::memberText(inst, "name")));
  Status waited = WaitComputeOperation(*config, *op, project, "instance to create", WaitMinutes(d, "create"));
  if (!waited) {
    // Only an operation that finished with an error means no instance; a
    // wait that ran out of time leaves one that may still come up.
    core::ClearIdIfOperationFailed(d, waited.error());
    return waited;
  }
  // The instance exists by now, so a failure here keeps the id.
  if (Status status = waitUntilInstanceHasDesiredStatus(*config, d); !status)
    return Fail(Sprintf("Error waiting for status: %s", status.error()));
  return resourceComputeInstanceRead(d, meta);
}

// Combines three sources: the attachment in the instance's record, the disk's own record for size,
// type, image and labels, and the resource data for the raw key. The result is a list of one, as
// the schema expects.
Value flattenBootDisk(const ResourceDataAccess& d, const json& disk, const core::Config& config) {
  json result = {{"auto_delete", disk.is_object() && disk.contains("autoDelete") && disk["autoDelete"].is_boolean()
                                     ? disk["autoDelete"].get<bool>()
                                     : false},
                 {"device_name", core::memberText(disk, "deviceName")},
                 {"mode", core::memberText(disk, "mode")},
                 {"source", core::ConvertSelfLinkToV1(core::memberText(disk, "source"))},
                 {"disk_encryption_key_raw", TextOf(d.Get("boot_disk.0.disk_encryption_key_raw"))}};
  // A disk record that cannot be fetched or read does not fail the read of the instance. The
  // failure is logged below and the parameters already in the data are kept.
  Result<json> details = getDisk(core::memberText(disk, "source"), d, config);
  // The error travels down this chain: a failed fetch makes the view fail, that makes the labels
  // fail, and that the size. The single test of size below therefore covers all four steps.
  Result<core::AnswerView> record =
      details ? core::AnswerView::Of("Disk", *details) : Result<core::AnswerView>(std::unexpected(details.error()));
  // sizeGb comes as a decimal text; a size no 64-bit integer holds, or a
  // member of another type, reads as no details.
  Result<json> labels = record ? record->TextMap("labels") : Result<json>(std::unexpected(record.error()));
  Result<std::int64_t> size = labels ? record->Int("sizeGb") : Result<std::int64_t>(std::unexpected(labels.error()));
  if (!size) {
    logPrintf("[WARN] Cannot retrieve boot disk details: %s", size.error());
    if (SetValue(d, "boot_disk.0.initialize_params.#")) result["initialize_params"] = d.Get("boot_disk.0.initialize_params");
  } else {
    // The type is reduced to its last segment, so a link ending in "/diskTypes/pd-ssd" is stored
    // as "pd-ssd", a value the schema's validation accepts.
    json params = {{"type", core::lastPathSegment(core::memberText(*details, "type"))},
                   {"image", core::memberText(*details, "sourceImage")},
                   {"labels", *labels},
                   {"size", *size}};
    result["initialize_params"] = json::array({std::move(params)});
  }
  // These two fields are added only when the answer has them. The key's version is cut off, so the
  // name can be compared with a configured key.
  if (auto key = disk.find("diskEncryptionKey"); key != disk.end() && key->is_object()) {
    if (std::string sha = core::memberText(*key, "sha256"); !sha.empty()) result["disk_encryption_key_sha256"] = sha;
    if (std::string kms = core::memberText(*key, "kmsKeyName"); !kms.empty())
      result["kms_key_self_link"] = KmsKeyName(kms);
  }
  return json::array({std::move(result)});
}

// Works in two phases. First the members are taken from the answer with their types checked, then
// the fields are set. Keep new members in that order: a type error found after the first Set would
// leave a state that is partly new.
Status resourceComputeInstanceRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::optional<json> found, getInstance(*config, d));
  // The lookup has already had the resource forgotten, so a missing instance is a successful read
  // and not an error.
  if (!found) return platform::Ok();
  // Every member that reaches the state is read with its type checked: an
  // answer of another shape is an error naming the member, and the state
  // keeps what it held.
  TV_TRY(core::AnswerView inst, core::AnswerView::Of("Instance", *found));
  TV_TRY(core::AnswerView metadataRecord, inst.Object("metadata"));
  TV_TRY(core::AnswerView tagsRecord, inst.Object("tags"));
  TV_TRY(core::AnswerView schedulingRecord, inst.Object("scheduling"));
  TV_TRY(core::AnswerView shieldedRecord, inst.Object("shieldedVmConfig"));
  TV_TRY(core::AnswerView displayRecord, inst.Object("displayDevice"));
  TV_TRY(bool canIpForward, inst.Bool("canIpForward"));
  TV_TRY(bool deletionProtection, inst.Bool("deletionProtection"));
  TV_TRY(json labels, inst.TextMap("labels"));
  TV_TRY(std::vector<std::string> tags, tagsRecord.Texts("items"));
  TV_TRY(std::vector<std::string> policies, inst.Texts("resourcePolicies"));
  TV_TRY(json interfaces, inst.List("networkInterfaces"));
  TV_TRY(json accounts, inst.List("serviceAccounts"));
  TV_TRY(std::vector<core::AnswerView> disks, inst.Objects("disks"));
  TV_TRY(std::vector<core::AnswerView> accelerators, inst.Objects("guestAccelerators"));
  std::vector<json> accels;
  for (const core::AnswerView& a : accelerators) {
    TV_TRY(std::int64_t count, a.Int("acceleratorCount"));
    TV_TRY(std::string type, a.Text("acceleratorType"));
    accels.push_back({{"count", count}, {"type", type}});
  }
  // Holds one disk's checked members together with a pointer to its full record, which is needed
  // later for the encryption key. The answer and its views live until the function ends, so the
  // pointer stays valid in the second loop.
  struct DiskRead {
    const json* record;
    bool boot;
    std::string type, source, deviceName, mode, interface;
  };
  std::vector<DiskRead> diskReads;
  for (const core::AnswerView& disk : disks) {
    DiskRead r{&disk.Value(), false, "", "", "", "", ""};
    TV_TRY(r.boot, disk.Bool("boot"));
    TV_TRY(r.type, disk.Text("type"));
    TV_TRY(r.source, disk.Text("source"));
    TV_TRY(r.deviceName, disk.Text("deviceName"));
    TV_TRY(r.mode, disk.Text("mode"));
    TV_TRY(r.interface, disk.Text("interface"));
    TV_TRY(core::AnswerView key, disk.Object("diskEncryptionKey"));
    // The two texts are checked here and read again from the record further down, where the lookup
    // itself could not report a wrong type.
    TV_TRY_STATUS(key.Text("sha256"));
    TV_TRY_STATUS(key.Text("kmsKeyName"));
    diskReads.push_back(std::move(r));
  }
  // The texts are kept by position in the members list: 0 is the machine type, 5 the name, 8 the
  // status, 9 the label fingerprint and 10 the id. The code below uses these numbers, so a member
  // inserted in the middle would shift them; the array's size must match as well.
  std::string texts[11];
  const char* members[] = {"machineType", "zone", "cpuPlatform", "minCpuPlatform", "selfLink",   "name",
                           "description", "hostname", "status", "labelFingerprint", "id"};
  for (size_t i = 0; i < std::size(members); ++i) {
    if (std::string_view(members[i]) == "id") {
      // The id is a decimal text, or a number.
      const json& id = inst.Member("id");
      // An answer without an id leaves its slot empty. The field is then not set at all, because
      // the write below asks whether the member is there.
      if (id.is_null()) continue;
      if (id.is_string()) {
        texts[i] = id.get<std::string>();
      } else if (auto n = core::WholeNumber(id)) {
        // A numeric id such as 42 is stored as the text "42", the same as if the service had sent
        // it as text.
        texts[i] = std::to_string(*n);
      } else {
        return Fail(inst.Failure("id", Sprintf("is %s, not an id", core::KindOf(id))));
      }
      continue;
    }
    TV_TRY(texts[i], inst.Text(members[i]));
  }
  const std::string& machineType = texts[0];
  const std::string& zoneLink = texts[1];
  TV_TRY(std::string metadataFingerprint, metadataRecord.Text("fingerprint"));
  TV_TRY(std::string tagsFingerprint, tagsRecord.Text("fingerprint"));
  TV_TRY(bool secureBoot, shieldedRecord.Bool("enableSecureBoot"));
  TV_TRY(bool vtpm, shieldedRecord.Bool("enableVtpm"));
  TV_TRY(bool integrity, shieldedRecord.Bool("enableIntegrityMonitoring"));
  TV_TRY(bool display, displayRecord.Bool("enableDisplay"));
  // The last of the type checks; from here on the fields of the state are written.
  TV_TRY_STATUS(CheckInstanceRecords(inst, schedulingRecord));

  // An answer without a metadata or scheduling record reads as empty ones.
  std::map<std::string, std::string> md = disks::flattenMetadataBeta(metadataRecord.Value());
  // Decides which field shows the startup script. When the configured metadata has the key, the
  // script stays there, unless metadata_startup_script is set as well, in which case it is dropped
  // from the map. Otherwise the script moves to metadata_startup_script and leaves the map, so it
  // never appears in both and is not planned as an unknown metadata key.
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
  (void)d.Set("metadata_fingerprint", metadataFingerprint);
  (void)d.Set("can_ip_forward", canIpForward);
  (void)d.Set("machine_type", core::lastPathSegment(machineType));

  TV_TRY(FlattenedNetworkInterfaces nics, flattenNetworkInterfaces(d, *config, interfaces));
  TV_TRY_STATUS(d.Set("network_interface", nics.interfaces));
  // The connection host is the external address when there is one, and otherwise the internal
  // address.
  d.SetConnInfo({{"type", "ssh"}, {"host", !nics.externalIP.empty() ? nics.externalIP : nics.internalIP}});

  // Without a tags record in the answer, both fields keep what they held.
  if (inst.Has("tags")) {
    (void)d.Set("tags_fingerprint", tagsFingerprint);
    (void)d.Set("tags", tags);
  }
  TV_TRY_STATUS(d.Set("labels", labels));
  if (const std::string& fp = texts[9]; !fp.empty()) (void)d.Set("label_fingerprint", fp);

  // Attached disks in configuration order, then the ones it does not name.
  std::map<std::string, int> index;
  // Maps each configured disk's relative link to its position. Both sides are brought to this
  // form, so the bare name "d" in the configuration matches the full link that the service returns
  // for the same disk.
  const Value attachedCount = d.Get("attached_disk.#");
  const int configuredDisks = attachedCount.is_number_integer() ? attachedCount.get<int>() : 0;
  for (int i = 0; i < configuredDisks; ++i) {
    // An entry that names no disk (the bridge's read holds the secrets of
    // entries it has not read yet) takes no place.
    const Value entry = d.Get(Sprintf("attached_disk.%d", i));
    if (entry.is_null() || core::memberText(entry, "source").empty()) continue;
    TV_TRY(std::string link, DiskRelativeLink(core::memberText(entry, "source"), d, *config));
    index[link] = i;
  }
  // The slots start as null, and a slot still null after the loop belongs to a configured disk
  // that the instance does not have.
  std::vector<json> slots(configuredDisks);
  std::vector<json> extra;
  json scratch = json::array();
  // With a, b and c configured and c, a and x attached, the slots become a, null, c and x goes to
  // the extras, so the state reads a, c, x. The order of the configuration is kept, and the
  // missing b shows up in the next plan.
  for (const DiskRead& disk : diskReads) {
    if (disk.boot) {
      (void)d.Set("boot_disk", flattenBootDisk(d, *disk.record, *config));
    } else if (disk.type == "SCRATCH") {
      scratch.push_back({{"interface", disk.interface}});
    } else {
      TV_TRY(std::string link, DiskRelativeLink(disk.source, d, *config));
      auto at = index.find(link);
      json m = {{"source", core::ConvertSelfLinkToV1(disk.source)},
                {"device_name", disk.deviceName},
                {"mode", disk.mode}};
      if (auto key = disk.record->find("diskEncryptionKey"); key != disk.record->end() && key->is_object()) {
        // A raw key is kept from the configured entry at the same position. A disk outside the
        // configuration has no such entry, and its raw key stays unset.
        if (at != index.end()) {
          const std::string raw = TextOf(d.Get(Sprintf("attached_disk.%d.disk_encryption_key_raw", at->second)));
          if (!raw.empty()) m["disk_encryption_key_raw"] = raw;
        }
        if (std::string kms = core::memberText(*key, "kmsKeyName"); !kms.empty())
          m["kms_key_self_link"] = KmsKeyName(kms);
        if (std::string sha = core::memberText(*key, "sha256"); !sha.empty()) m["disk_encryption_key_sha256"] = sha;
      }
      if (at != index.end())
        slots[at->second] = std::move(m);
      else
        extra.push_back(std::move(m));
    }
  }
  (void)d.Set("resource_policies", policies);
  // Null slots are left out here; keeping them would put empty entries in the state.
  json attached = json::array();
  for (json& s : slots)
    if (!s.is_null()) attached.push_back(std::move(s));
  for (json& e : extra) attached.push_back(std::move(e));

  // The service gives the zone as a link, of which the last segment is the name. If the answer has
  // none, the zone used for the request is taken.
  std::string zone(core::lastPathSegment(zoneLink));
  if (zone.empty()) {
    TV_TRY(zone, core::getZone(d, *config));
  }
  (void)d.Set("zone", zone);
  (void)d.Set("service_account", flattenServiceAccounts(accounts));
  (void)d.Set("attached_disk", attached);
  (void)d.Set("scratch_disk", scratch);
  (void)d.Set("scheduling", flattenScheduling(schedulingRecord.Value()));
  (void)d.Set("guest_accelerator", accels);
  // Without a shieldedVmConfig record the list is empty, rather than one entry of three false
  // values that would look like a real setting.
  json shielded = json::array();
  if (inst.Has("shieldedVmConfig"))
    shielded.push_back({{"enable_secure_boot", secureBoot},
                        {"enable_vtpm", vtpm},
                        {"enable_integrity_monitoring", integrity}});
  (void)d.Set("shielded_instance_config", shielded);
  if (inst.Has("displayDevice")) (void)d.Set("enable_display", display);
  (void)d.Set("cpu_platform", texts[2]);
  (void)d.Set("min_cpu_platform", texts[3]);
  (void)d.Set("deletion_protection", deletionProtection);
  (void)d.Set("self_link", core::ConvertSelfLinkToV1(texts[4]));
  if (inst.Has("id")) (void)d.Set("instance_id", texts[10]);
  (void)d.Set("project", project);
  (void)d.Set("name", texts[5]);
  (void)d.Set("description", texts[6]);
  (void)d.Set("hostname", texts[7]);
  (void)d.Set("current_status", texts[8]);
  // The live status is written to desired_status only when the user has set that field. With
  // RUNNING configured and a machine that was stopped elsewhere, the state then says TERMINATED
  // and the next plan shows the difference; without a configured value no difference appears.
  if (!TextOf(d.Get("desired_status")).empty()) (void)d.Set("desired_status", texts[8]);
  // The id is built anew from the zone and name in the answer, which also brings an older or
  // shorter id into this form.
  d.SetId(Sprintf("projects/%s/zones/%s/instances/%s", project, zone, texts[5]));
  return platform::Ok();
}

// Deletes the instance and waits for the operation. An instance that is already gone counts as
// deleted.
Status resourceComputeInstanceDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string zone, core::getZone(d, *config));
  const std::string name = TextOf(d.Get("name"));
  logPrintf("[INFO] Requesting instance deletion: %s", name);
  // The flag is taken from the resource data, so the refusal comes before a request is sent.
  // Protection has to be switched off by an update first, which also brings the stored flag up to
  // date.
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
  // The id is cleared only after the operation has succeeded. If it fails or the time runs out,
  // the instance stays in the state and the delete can be repeated.
  TV_TRY_STATUS(WaitComputeOperation(*config, *op, project, "instance to delete", WaitMinutes(d, "delete")));
  d.SetId("");
  return platform::Ok();
}

// Accepts the full path, "p/z/i" or a bare name; the parts left out come from the provider's
// defaults. The parsed parts go into the resource data, and the id is then built from there, so
// "p/z/i" becomes "projects/p/zones/z/instances/i".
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

// ---- Update ----

namespace {

// The acknowledgement asked for before a started instance is stopped.
constexpr std::string_view kStopAcknowledgement =
    "Changing the machine_type, min_cpu_platform, service_account, or enable display on a started instance requires "
    "stopping it. To acknowledge this, please set allow_stopping_for_update = true in your config. You can also stop "
    "it by setting desired_status = \"TERMINATED\", but the instance will not be restarted after the update.";

// An instance on its way to running counts as running: stopping it for an
// update needs the same acknowledgement, and it is started again after.
bool IsStarted(const std::string& status) {
  return status == "RUNNING" || status == "PROVISIONING" || status == "STAGING";
}

// A missing or null flag counts as false, so an allow_stopping_for_update that was never set gives
// no permission.
bool FlagOf(const ResourceDataAccess& d, std::string_view key) {
  const Value v = d.Get(key);
  return v.is_boolean() && v.get<bool>();
}

// Used with the ".#" keys, which hold the number of entries; a missing list counts as empty.
int CountOf(const ResourceDataAccess& d, std::string_view key) {
  const Value v = d.Get(key);
  return v.is_number_integer() ? v.get<int>() : 0;
}

// The scopes of the single service account changed: the lists differ in
// length, or both hold one entry whose scope sets differ.
bool ScopesChanged(const Value& before, const Value& after) {
  const size_t o = before.is_array() ? before.size() : 0;
  const size_t n = after.is_array() ? after.size() : 0;
  if (o != n) return true;
  // Two empty lists are equal. Only one entry can be configured, so lists of the same length other
  // than 1 are not compared further. A change of email is not seen here, and callers test it
  // separately.
  if (o != 1) return false;
  // The scopes are compared as sets in canonical form, so another order, a duplicate or an alias
  // in place of the full scope is no change and does not stop the machine.
  auto scopes = [](const Value& entry) {
    std::set<std::string> out;
    if (entry.is_object() && entry.contains("scopes") && entry["scopes"].is_array())
      for (const Value& s : entry["scopes"]) out.insert(core::canonicalizeServiceScope(TextOf(s)));
    return out;
  };
  return scopes(before[0]) != scopes(after[0]);
}

// A change that needs a stop is refused at plan on a started instance that
// may not be stopped, before any other change of the same update is written.
Status stopAcknowledgedDiff(ResourceDiff& d, const Meta& meta) {
  (void)meta;
  // The tests go from cheap exemptions to the real question. A creation passes, as does an
  // instance that is not started, one that the configuration wants stopped, and one whose stopping
  // is allowed. Only then are the changed fields looked at.
  const Value oldName = d.GetChange("name").first;
  if (!oldName.is_string() || oldName.get<std::string>().empty()) return platform::Ok();
  const Value status = d.Get("current_status");
  const std::string s = status.is_string() ? status.get<std::string>() : std::string();
  if (s != "RUNNING" && s != "PROVISIONING" && s != "STAGING") return platform::Ok();
  const Value desired = d.Get("desired_status");
  if (desired.is_string() && desired.get<std::string>() == "TERMINATED") return platform::Ok();
  const Value allowed = d.Get("allow_stopping_for_update");
  if (allowed.is_boolean() && allowed.get<bool>()) return platform::Ok();
  auto [accountsBefore, accountsAfter] = d.GetChange("service_account");
  // The same five conditions form needsStop in resourceComputeInstanceUpdate. Keep the two in
  // step, or a plan would accept a change that the update refuses after it has already written
  // others.
  const bool needsStop = ScopesChanged(accountsBefore, accountsAfter) || d.HasChange("service_account.0.email") ||
                         d.HasChange("machine_type") || d.HasChange("min_cpu_platform") ||
                         d.HasChange("enable_display");
  if (needsStop) return Fail(std::string(kStopAcknowledgement));
  return platform::Ok();
}

// The identity of an attached-disk record: a digest of its canonical JSON
// (members in key order), so records equal in every field, and only those,
// share it.
std::string AttachedDiskIdentity(const json& record) {
  const std::string text = record.dump();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// Returns a copy, or an empty array when the member is missing or has another type, so the loops
// over the result simply do nothing.
json ArrayMember(const json& obj, std::string_view key) {
  if (!obj.is_object()) return json::array();
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? *it : json::array();
}

// One update, its clients and the instance's address.
struct InstanceUpdate {
  // Bundles what the update's steps share. The references are to the caller's objects, so the
  // struct must not outlive the update call. The live record is the one read at the start;
  // UpdateNetworkInterfaces replaces it once a change has made its fingerprint stale.
  ResourceData& d;
  const core::Config& config;
  std::string project, zone;
  json live;
  int minutes = 20;

  platform::rest::Params Path(const std::string& instance) const {
    return {{"project", project}, {"zone", zone}, {"instance", instance}};
  }
  std::string Name() const { return core::memberText(live, "name"); }
  Result<json> V1(std::string_view method, platform::rest::CallArgs args) const {
    return config.clientCompute->Call(config.context, method, args);
  }
  Result<json> Beta(std::string_view method, platform::rest::CallArgs args) const {
    return config.clientComputeBeta->Call(config.context, method, args);
  }
  // Every operation gets the full number of minutes, so an update of several steps can take longer
  // than that in total.
  Status Wait(const json& op, std::string_view activity) const {
    return WaitComputeOperation(config, op, project, activity, minutes);
  }
  // Fetches the record again without storing it; the caller decides whether it replaces the live
  // one.
  Result<json> Reread() const { return Beta("instances.get", {.path = Path(Name())}); }
};

// A metadata write has to present the fingerprint of the metadata it replaces, and the service
// refuses it when someone has changed them since. The whole attempt, the fresh read included, is
// therefore what gets repeated.
Status UpdateMetadata(InstanceUpdate& u) {
  Result<json> metadata = disks::resourceInstanceMetadata(u.d);
  if (!metadata) return Fail(Sprintf("Error parsing metadata: %s", metadata.error()));
  // The body is built once from the configuration, and each attempt changes only its fingerprint.
  json v1 = *metadata;
  // Each attempt presents the fingerprint the instance holds now.
  auto attempt = [&]() -> Status {
    Result<json> fresh = u.Reread();
    if (!fresh) return Fail(Sprintf("Error retrieving metadata: %s", fresh.error()));
    const json freshMetadata = fresh->contains("metadata") ? (*fresh)["metadata"] : json::object();
    v1["fingerprint"] = core::memberText(freshMetadata, "fingerprint");
    Result<json> op = u.V1("instances.setMetadata", {.path = u.Path(core::memberText(*fresh, "name")), .body = v1});
    if (!op) return Fail(Sprintf("Error updating metadata: %s", op.error()));
    return u.Wait(*op, "metadata to update");
  };
  core::OperationEnv env = core::RequestOperationEnvFor(u.config);
  // Attempts are repeated for up to one minute, and only for errors that the retry helper
  // considers temporary; others are returned at once.
  TV_TRY_STATUS(core::retryTimeDuration(attempt, std::chrono::minutes(1), {}, *env.clock));
  u.d.SetPartial("metadata");
  return platform::Ok();
}

// Runs in each update, even when no interface has changed. The count and the names are then still
// compared, but nothing is sent.
Status UpdateNetworkInterfaces(InstanceUpdate& u) {
  const int configured = CountOf(u.d, "network_interface.#");
  const json liveInterfaces = ArrayMember(u.live, "networkInterfaces");
  // Interfaces are matched by position, so a different number on the live instance means that the
  // positions can no longer be trusted to fit, and the update stops before it touches any.
  if (configured != static_cast<int>(liveInterfaces.size()))
    return Fail(Sprintf("Instance had unexpected number of network interfaces: %d", liveInterfaces.size()));
  for (int i = 0; i < configured; ++i) {
    const std::string prefix = Sprintf("network_interface.%d", i);
    json iface = ArrayMember(u.live, "networkInterfaces")[i];
    const std::string name = TextOf(u.d.Get(prefix + ".name"));
    if (name != core::memberText(iface, "name"))
      return Fail(Sprintf("Instance networkInterface had unexpected name: %s", core::memberText(iface, "name")));
    // Access configurations are not edited one by one: the live ones are all removed and the
    // configured ones added. The removal goes through the live record, so one that was added
    // elsewhere and is not in the state goes too.
    if (u.d.HasChange(prefix + ".access_config")) {
      for (const json& ac : ArrayMember(iface, "accessConfigs")) {
        Result<json> op = u.V1("instances.deleteAccessConfig",
                               {.path = u.Path(u.Name()),
                                .query = {{"accessConfig", core::memberText(ac, "name")}, {"networkInterface", name}}});
        if (!op) return Fail(Sprintf("Error deleting old access_config: %s", op.error()));
        TV_TRY_STATUS(u.Wait(*op, "old access_config to delete"));
      }
      const int configs = CountOf(u.d, prefix + ".access_config.#");
      for (int m = 0; m < configs; ++m) {
        const std::string acPrefix = Sprintf("%s.access_config.%d", prefix, m);
        json ac = {{"type", "ONE_TO_ONE_NAT"}};
        if (std::string ip = TextOf(u.d.Get(acPrefix + ".nat_ip")); !ip.empty()) ac["natIP"] = ip;
        if (std::string tier = TextOf(u.d.Get(acPrefix + ".network_tier")); !tier.empty()) ac["networkTier"] = tier;
        if (std::string ptr = TextOf(u.d.Get(acPrefix + ".public_ptr_domain_name")); !ptr.empty()) {
          // The service takes the domain name together with this flag, so the two are sent as a
          // pair or not at all.
          ac["setPublicPtr"] = true;
          ac["publicPtrDomainName"] = ptr;
        }
        Result<json> op = u.Beta("instances.addAccessConfig",
                                 {.path = u.Path(u.Name()), .query = {{"networkInterface", name}}, .body = ac});
        if (!op) return Fail(Sprintf("Error adding new access_config: %s", op.error()));
        TV_TRY_STATUS(u.Wait(*op, "new access_config to add"));
      }
    }
    // Alias ranges are replaced in up to two steps. With 2 live and 1 configured, the ranges are
    // cleared, the record is read again and the new one is set. With none live, the clearing is
    // skipped and the first fingerprint is used; with none configured, only the clearing is sent.
    if (u.d.HasChange(prefix + ".alias_ip_range")) {
      const size_t liveRanges = ArrayMember(iface, "aliasIpRanges").size();
      if (liveRanges > 0) {
        json clear = {{"aliasIpRanges", json::array()}, {"fingerprint", core::memberText(iface, "fingerprint")}};
        Result<json> op = u.Beta("instances.updateNetworkInterface",
                                 {.path = u.Path(u.Name()), .query = {{"networkInterface", name}}, .body = clear});
        if (!op) return Fail(platform::Errorf("Error removing alias_ip_range: %w", op.error()));
        TV_TRY_STATUS(u.Wait(*op, "updating alias ip ranges"));
      }
      const int ranges = CountOf(u.d, prefix + ".alias_ip_range.#");
      if (ranges > 0) {
        if (liveRanges > 0) {
          // The clearing gave the interface a new fingerprint.
          TV_TRY(u.live, u.Reread());
          // Without this line the second request would present the fingerprint from before the
          // clearing, and the service would refuse it as out of date.
          iface = ArrayMember(u.live, "networkInterfaces")[i];
        }
        json list = json::array();
        for (int r = 0; r < ranges; ++r) {
          const std::string rPrefix = Sprintf("%s.alias_ip_range.%d", prefix, r);
          json range = json::object();
          if (std::string cidr = TextOf(u.d.Get(rPrefix + ".ip_cidr_range")); !cidr.empty()) range["ipCidrRange"] = cidr;
          if (std::string sub = TextOf(u.d.Get(rPrefix + ".subnetwork_range_name")); !sub.empty())
            range["subnetworkRangeName"] = sub;
          list.push_back(std::move(range));
        }
        json set = {{"aliasIpRanges", std::move(list)}, {"fingerprint", core::memberText(iface, "fingerprint")}};
        Result<json> op = u.Beta("instances.updateNetworkInterface",
                                 {.path = u.Path(u.Name()), .query = {{"networkInterface", name}}, .body = set});
        if (!op) return Fail(platform::Errorf("Error adding alias_ip_range: %w", op.error()));
        TV_TRY_STATUS(u.Wait(*op, "updating alias ip ranges"));
      }
    }
    u.d.SetPartial("network_interface");
  }
  return platform::Ok();
}

// Compares the old and the new entries by the digest of their expanded records, so an unchanged
// disk is left alone even if its position differs, and an entry with any changed member is
// detached and attached again.
Status UpdateAttachedDisks(InstanceUpdate& u) {
  std::set<std::string> current;
  // Collects the device names of the disks that this field governs; the boot disk and the scratch
  // disks have fields of their own.
  for (const json& disk : ArrayMember(u.live, "disks"))
    if (!disk.value("boot", false) && core::memberText(disk, "type") != "SCRATCH")
      current.insert(core::memberText(disk, "deviceName"));
  auto [before, after] = u.d.GetChange("attached_disk");
  std::map<std::string, std::string> oldEntries;  // identity -> device name
  for (const Value& entry : before.is_array() ? before : Value::array()) {
    TV_TRY(json record, expandAttachedDisk(entry, u.d, u.config));
    const std::string device = core::memberText(entry, "device_name");
    // An old entry counts only while its device is still on the instance. One that was detached
    // elsewhere is not detached again, and if it is still configured it lands in the list to
    // attach.
    if (current.contains(device)) oldEntries[AttachedDiskIdentity(record)] = device;
  }
  std::set<std::string> newIdentities;
  std::vector<json> toAttach;
  for (const Value& entry : after.is_array() ? after : Value::array()) {
    TV_TRY(json record, expandAttachedDisk(entry, u.d, u.config));
    std::string identity = AttachedDiskIdentity(record);
    if (!oldEntries.contains(identity)) toAttach.push_back(std::move(record));
    newIdentities.insert(std::move(identity));
  }
  // Detaching comes before attaching. When a disk goes from READ_WRITE to READ_ONLY, its old and
  // new records differ in mode but name the same disk, which has to be released before it can be
  // attached anew.
  for (const auto& [identity, device] : oldEntries) {
    if (newIdentities.contains(identity)) continue;
    Result<json> op = u.V1("instances.detachDisk", {.path = u.Path(u.Name()), .query = {{"deviceName", device}}});
    if (!op) return Fail(platform::Errorf("Error detaching disk: %w", op.error()));
    TV_TRY_STATUS(u.Wait(*op, "detaching disk"));
    logPrintf("[DEBUG] Successfully detached disk %s", device);
  }
  for (const json& record : toAttach) {
    Result<json> op = u.V1("instances.attachDisk", {.path = u.Path(u.Name()), .body = record});
    if (!op) return Fail(platform::Errorf("Error attaching disk : %w", op.error()));
    TV_TRY_STATUS(u.Wait(*op, "attaching disk"));
    logPrintf("[DEBUG] Successfully attached disk %s", core::memberText(record, "source"));
  }
  u.d.SetPartial("attached_disk");
  return platform::Ok();
}

// The changes that need a stopped instance; `status` is the live one.
Status UpdateStopped(InstanceUpdate& u, bool scopesChanged) {
  // The status is taken before the stop, and the decision at the end whether to start the machine
  // again depends on this earlier value.
  const std::string status = core::memberText(u.live, "status");
  const std::string desired = TextOf(u.d.Get("desired_status"));
  // The plan made this check against the status in the state; here it is repeated against the live
  // one, since the machine may have been started in between.
  if (IsStarted(status) && desired != "TERMINATED" && !FlagOf(u.d, "allow_stopping_for_update"))
    return Fail(std::string(kStopAcknowledgement));
  // A machine that is already TERMINATED needs no stop; any other status gets one, and the changes
  // below wait until it has finished.
  if (status != "TERMINATED") {
    Result<json> op = u.V1("instances.stop", {.path = u.Path(u.Name())});
    if (!op) return Fail(platform::Errorf("Error stopping instance: %w", op.error()));
    TV_TRY_STATUS(u.Wait(*op, "stopping instance"));
  }
  if (u.d.HasChange("machine_type")) {
    TV_TRY(core::ZonalFieldValue mt, core::parseZonalFieldValue("machineTypes", TextOf(u.d.Get("machine_type")),
                                                                 "project", "zone", u.d, u.config, false));
    TV_TRY(json op, u.V1("instances.setMachineType",
                         {.path = u.Path(u.Name()), .body = json{{"machineType", mt.RelativeLink()}}}));
    TV_TRY_STATUS(u.Wait(op, "updating machinetype"));
    u.d.SetPartial("machine_type");
  }
  if (u.d.HasChange("min_cpu_platform")) {
    // An emptied field cannot be sent as "", so it goes out as "Automatic", which hands the choice
    // back to the service.
    std::string platformName = TextOf(u.d.Get("min_cpu_platform"));
    if (platformName.empty()) platformName = "Automatic";
    TV_TRY(json op, u.V1("instances.setMinCpuPlatform",
                         {.path = u.Path(u.Name()), .body = json{{"minCpuPlatform", platformName}}}));
    TV_TRY_STATUS(u.Wait(op, "updating min cpu platform"));
    u.d.SetPartial("min_cpu_platform");
  }
  if (u.d.HasChange("service_account.0.email") || scopesChanged) {
    // With no account configured, the body stays an empty email without scopes. Otherwise the
    // email and the scopes are sent together, even if only one of them has changed, because the
    // request sets both.
    json body = {{"email", ""}};
    const Value accounts = u.d.Get("service_account");
    if (accounts.is_array() && !accounts.empty() && accounts[0].is_object()) {
      body["email"] = core::memberText(accounts[0], "email");
      std::vector<std::string> scopes = core::convertStringArr(accounts[0].value("scopes", Value::array()));
      if (!scopes.empty()) body["scopes"] = core::canonicalizeServiceScopes(scopes);
    }
    TV_TRY(json op, u.V1("instances.setServiceAccount", {.path = u.Path(u.Name()), .body = body}));
    TV_TRY_STATUS(u.Wait(op, "updating service account"));
    u.d.SetPartial("service_account");
  }
  if (u.d.HasChange("enable_display")) {
    Result<json> op = u.V1("instances.updateDisplayDevice",
                           {.path = u.Path(u.Name()), .body = json{{"enableDisplay", FlagOf(u.d, "enable_display")}}});
    if (!op) return Fail(Sprintf("Error updating display device: %s", op.error()));
    TV_TRY_STATUS(u.Wait(*op, "updating display device"));
    u.d.SetPartial("enable_display");
  }
  // A machine that was running is started again unless TERMINATED is wanted, and one that was
  // stopped is started only if RUNNING is wanted. So RUNNING with no desired status restarts,
  // RUNNING with TERMINATED stays down, and TERMINATED with no desired status stays down as well.
  if ((IsStarted(status) && desired != "TERMINATED") || (status == "TERMINATED" && desired == "RUNNING")) {
    Result<json> op = startInstanceOperation(u.d, u.config);
    if (!op) return Fail(platform::Errorf("Error starting instance: %w", op.error()));
    TV_TRY_STATUS(u.Wait(*op, "starting instance"));
  }
  return platform::Ok();
}

}  // namespace

// Sends the start request and returns the operation without waiting; the callers wait for it. The
// instance is read first, so a missing one is reported before the configuration is expanded.
Result<json> startInstanceOperation(ResourceData& d, const core::Config& config) {
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, config));
  TV_TRY(std::string zone, core::getZone(d, config));
  const std::string name = TextOf(d.Get("name"));
  Result<json> inst = config.clientComputeBeta->Call(
      config.context, "instances.get", {.path = {{"project", project}, {"zone", zone}, {"instance", name}}});
  if (!inst) {
    TV_TRY_STATUS(core::handleNotFoundError(inst.error(), d, Sprintf("Instance %s", name)));
    // The not-found helper has returned success after having the resource forgotten, but there is
    // no operation to hand back, so the caller still gets an error.
    return Fail(Sprintf("Instance %s is gone", name));
  }
  // The keys are taken from the configuration, because the flatteners too have to keep raw keys
  // from there. Expanding the whole instance gives each disk's source and key in the form that the
  // request needs.
  TV_TRY(json record, expandComputeInstance(project, d, config));
  json keys = json::array();
  for (const json& disk : ArrayMember(record, "disks")) {
    auto key = disk.find("diskEncryptionKey");
    if (key == disk.end() || !key->is_object()) continue;
    json entry = json::object();
    for (const char* member : {"rawKey", "kmsKeyName"})
      if (std::string v = core::memberText(*key, member); !v.empty()) entry[member] = v;
    if (entry.empty()) continue;
    keys.push_back({{"source", core::memberText(disk, "source")}, {"diskEncryptionKey", std::move(entry)}});
  }
  const platform::rest::Params path = {
      {"project", project}, {"zone", zone}, {"instance", core::memberText(*inst, "name")}};
  // Disks with a key of their own need a different method, which carries the keys in its body. One
  // such disk is enough to choose it, and only disks with a key are listed.
  if (!keys.empty())
    return config.clientCompute->Call(config.context, "instances.startWithEncryptionKey",
                                      {.path = path, .body = json{{"disks", std::move(keys)}}});
  return config.clientCompute->Call(config.context, "instances.start", {.path = path});
}

// Applies the changes in a fixed order: those that work on a running machine first, then a change
// of status or the group that needs a stop, and last the shielded settings. Each step waits for
// its operation, so the next one finds the instance settled.
Status resourceComputeInstanceUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string zone, core::getZone(d, *config));
  const std::string name = TextOf(d.Get("name"));
  Result<json> live = config->clientComputeBeta->Call(
      config->context, "instances.get", {.path = {{"project", project}, {"zone", zone}, {"instance", name}}});
  // An instance that is gone is no failure here: the helper has the resource forgotten and returns
  // success, while other errors are passed on.
  if (!live) return core::handleNotFoundError(live.error(), d, Sprintf("Instance %s", name));
  InstanceUpdate u{.d = d, .config = *config, .project = project, .zone = zone, .live = std::move(*live),
                   .minutes = WaitMinutes(d, "update")};
  // From here on a failure keeps only the fields that were marked with SetPartial. A step marks
  // its field after its operation has finished, so the state after a failed update shows what was
  // really written and the next plan repeats the rest.
  d.Partial(true);

  if (d.HasChange("metadata")) TV_TRY_STATUS(UpdateMetadata(u));

  if (d.HasChange("tags")) {
    // When no tags are configured any more, an empty object is sent, since the request has to go
    // out for the old tags to be removed.
    json tags = resourceInstanceTags(d).value_or(json::object());
    Result<json> op = u.V1("instances.setTags", {.path = u.Path(name), .body = tags});
    if (!op) return Fail(Sprintf("Error updating tags: %s", op.error()));
    TV_TRY_STATUS(u.Wait(*op, "tags to update"));
    d.SetPartial("tags");
  }

  if (d.HasChange("labels")) {
    json labels = json::object();
    for (const auto& [k, v] : core::expandStringMap(d, "labels")) labels[k] = v;
    json body = {{"labels", std::move(labels)}};
    // The fingerprint comes from the last read of the state, so labels changed by someone else
    // since then make the service refuse the write instead of losing them.
    if (std::string fp = TextOf(d.Get("label_fingerprint")); !fp.empty()) body["labelFingerprint"] = fp;
    Result<json> op = u.V1("instances.setLabels", {.path = u.Path(u.Name()), .body = body});
    if (!op) return Fail(Sprintf("Error updating labels: %s", op.error()));
    TV_TRY_STATUS(u.Wait(*op, "labels to update"));
    d.SetPartial("labels");
  }

  if (schedulingHasChange(d)) {
    Result<json> scheduling = expandScheduling(d.Get("scheduling"));
    if (!scheduling) return Fail(Sprintf("Error creating request data to update scheduling: %s", scheduling.error()));
    Result<json> op = u.Beta("instances.setScheduling", {.path = u.Path(u.Name()), .body = *scheduling});
    if (!op) return Fail(Sprintf("Error updating scheduling policy: %s", op.error()));
    TV_TRY_STATUS(u.Wait(*op, "scheduling policy update"));
    d.SetPartial("scheduling");
  }

  // Called without a test for a change, because the function tests each interface itself.
  TV_TRY_STATUS(UpdateNetworkInterfaces(u));

  if (d.HasChange("attached_disk")) TV_TRY_STATUS(UpdateAttachedDisks(u));

  // Computed here because two later places need it, the choice of needsStop and the service
  // account step in UpdateStopped. A plain test for a change of the whole field would also react
  // to a new spelling of the same scopes.
  auto [accountsBefore, accountsAfter] = d.GetChange("service_account");
  const bool scopesChanged = ScopesChanged(accountsBefore, accountsAfter);

  if (d.HasChange("deletion_protection")) {
    // This method's path parameter for the instance is called "resource", so the shared Path
    // helper, which fills in "instance", cannot be used.
    Result<json> op = u.V1("instances.setDeletionProtection",
                           {.path = {{"project", project}, {"zone", zone}, {"resource", name}},
                            .query = {{"deletionProtection", FlagOf(d, "deletion_protection") ? "true" : "false"}}});
    if (!op) return Fail(Sprintf("Error updating deletion protection flag: %s", op.error()));
    TV_TRY_STATUS(u.Wait(*op, "deletion protection to update"));
    d.SetPartial("deletion_protection");
  }

  const bool needsStop = scopesChanged || d.HasChange("service_account.0.email") || d.HasChange("machine_type") ||
                         d.HasChange("min_cpu_platform") || d.HasChange("enable_display");
  // A change of status is made here only when nothing else needs a stop. Otherwise UpdateStopped
  // takes desired_status into account when it decides on the final start, and doing both would
  // start or stop the machine twice.
  if (d.HasChange("desired_status") && !needsStop) {
    const std::string desired = TextOf(d.Get("desired_status"));
    // The optional stays empty when desired_status was removed from the configuration. No request
    // is sent then and the machine keeps its status, but the field is still marked as done.
    std::optional<Result<json>> op;
    if (desired == "RUNNING") {
      Result<json> started = startInstanceOperation(d, *config);
      if (!started) return Fail(platform::Errorf("Error starting instance: %w", started.error()));
      op = std::move(started);
    } else if (desired == "TERMINATED") {
      op = u.V1("instances.stop", {.path = u.Path(u.Name())});
      if (!*op) return Fail((*op).error());
    }
    if (op) TV_TRY_STATUS(u.Wait(**op, "updating status"));
    d.SetPartial("desired_status");
  }

  if (needsStop) TV_TRY_STATUS(UpdateStopped(u, scopesChanged));

  if (d.HasChange("shielded_instance_config")) {
    std::optional<json> shielded = expandShieldedVmConfigs(d);
    // When the block was removed, an empty object is sent in place of the settings.
    Result<json> op = u.Beta("instances.updateShieldedVmConfig",
                             {.path = u.Path(u.Name()), .body = shielded.value_or(json::object())});
    if (!op) return Fail(Sprintf("Error updating shielded vm config: %s", op.error()));
    TV_TRY_STATUS(u.Wait(*op, "shielded vm config update"));
    d.SetPartial("shielded_instance_config");
  }

  // Every step has succeeded, so partial mode ends and the whole new state may be kept. The read
  // then replaces it with what the service reports, including new fingerprints.
  d.Partial(false);
  return resourceComputeInstanceRead(d, meta);
}

}  // namespace provider::instances

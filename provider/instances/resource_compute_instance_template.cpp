/*
 * Defines the instance template resource: its schema, plan checks, create, read, delete and
 * import. There is no update, and the configurable fields force a new template when they change,
 * so much of the code keeps harmless differences out of the plan. Create expands the configuration
 * into one request, sets the id, waits for the operation and ends in the read. The read checks the
 * types of the answer first, since the helpers here turn a wrong type into an empty value, and
 * then writes the state. It puts disks and accelerators back in the order the state holds them, so
 * those lists must be read from the resource data before they are overwritten.
 */
#include "provider/instances/resource_compute_instance_template.h"

#include <cstddef>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "platform/json.h"
#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/unique_name.h"
#include "platform/vz/validation.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/http_client.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"
#include "provider/disks/image.h"
#include "provider/disks/metadata.h"
#include "provider/instances/compute_instance_helpers.h"

namespace provider::instances {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Diagnostics;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::ResourceDataAccess;
using platform::vz::ResourceDiff;
using platform::vz::Value;
using provider::core::logPrintf;

// The schema hands this list to AtLeastOneOf on the four fields of the scheduling block, so a
// block that sets none of them is refused. A field added to that block belongs here too, or
// setting it alone would not satisfy the rule. The static list lives as long as the program, which
// makes the returned reference good to keep.
const std::vector<std::string>& schedulingInstTemplateKeys() {
  static const std::vector<std::string> keys = {"scheduling.0.on_host_maintenance", "scheduling.0.automatic_restart",
                                                "scheduling.0.preemptible", "scheduling.0.node_affinities"};
  return keys;
}

// The same rule for shielded_instance_config: at least one of these three flags has to be written.
// The paths carry index 0 because the block is limited to one item.
const std::vector<std::string>& shieldedInstanceTemplateConfigKeys() {
  static const std::vector<std::string> keys = {"shielded_instance_config.0.enable_secure_boot",
                                                "shielded_instance_config.0.enable_vtpm",
                                                "shielded_instance_config.0.enable_integrity_monitoring"};
  return keys;
}

// The limit leaves room for the unique suffix that the create appends to a prefix: by the
// message's numbers, 63 - 37 = 26 characters. A prefix of exactly the maximum length passes, and a
// value that is no text gives no error here.
Diagnostics validateNamePrefix(const Value& v, const std::string& key) {
  Diagnostics out;
  if (v.is_string() && v.get_ref<const std::string&>().size() > kInstanceTemplateNamePrefixMax)
    out.errors.push_back(
        platform::Error(Sprintf("%q cannot be longer than 37 characters, name is limited to 63", key)));
  return out;
}

namespace {

using namespace platform::vz;

// Null and absent values become "", so callers can test for "not set" with empty() alone. Numbers
// and booleans go through core::valueText, which the disk comparison uses to compare sizes as
// text.
std::string InstanceTemplateTextOf(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return core::valueText(v);
}

// True for a boolean true and nothing else: null, an absent member and the text "true" all give
// false.
bool InstanceTemplateFlagOf(const Value& v) { return v.is_boolean() && v.get<bool>(); }

// Reads counts and sizes leniently: null, text and a float that Int64OfDouble cannot convert all
// give 0. A decimal text such as "375" is 0 here as well, so numbers from an API answer go through
// ApiInteger instead.
std::int64_t InstanceTemplateIntOf(const Value& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number()) return platform::Int64OfDouble(v.get<double>()).value_or(0);
  return 0;
}

// A member of a record or a block ("" or null when absent).
const Value& MemberOf(const Value& obj, std::string_view key) {
  // A static null gives the function something to refer to when the member is absent. The returned
  // reference points either to it or into `obj`, so `obj` has to outlive it; do not pass a
  // temporary and keep the result.
  static const Value kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}
std::string TemplateTextMember(const Value& obj, std::string_view key) { return InstanceTemplateTextOf(MemberOf(obj, key)); }
// True for a member that is present but null, where MemberOf could not tell it from an absent one.
bool Has(const Value& obj, std::string_view key) { return obj.is_object() && obj.contains(key); }

// An integer the API sends: a decimal text becomes the integer, a number is
// truncated toward zero; anything else passes unchanged.
Value ApiInteger(const Value& v) {
  // from_chars has to consume the whole text: "375" becomes 375, while "375GB" stops at the G and
  // stays text, as does a number too large for 64 bits. An empty text stays empty and does not
  // turn into 0.
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return n;
    return v;
  }
  if (v.is_number_float())
    if (const std::optional<std::int64_t> n = platform::Int64OfDouble(v.get<double>())) return *n;
  return v;
}

// Checks both clients at once because the operations share them: insert and get go through the
// beta client, delete and the operation wait through the other one. Code that has taken its Config
// from here need not check either pointer again.
Result<const core::Config*> TemplateConfigOf(const Meta& meta) {
  const core::Config* config = MetaAs<core::Config>(meta);
  if (!config || !config->clientCompute || !config->clientComputeBeta) return Fail("the provider is not configured");
  return config;
}

// Gives the clock used to build unique names. With an HTTP client its clock is used, so a client
// with a clock of its own also decides the generated names; without one it is the system clock.
platform::Clock& ClockOf(const core::Config& config) {
  return config.client ? config.client->clock() : platform::SystemClock();
}

// Create and delete both wait here, with the same time limit. The operation is followed through
// clientCompute even when the beta client started it. `activity` is the text that names the work
// being waited for.
Status InstanceTemplateWaitComputeOperation(const core::Config& config, const json& op, const std::string& project,
                            std::string_view activity) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, config.clientCompute->rest(), op, project, activity,
                                        kInstanceTemplateWaitMinutes);
}

// Runs as the scopes' state function, so a short name and the full form of one scope are stored
// alike and do not show as a change.
std::string InstanceTemplateCanonicalScope(const Value& v) { return core::canonicalizeServiceScope(InstanceTemplateTextOf(v)); }

// The first disk is sent as the boot disk whatever its `boot` says, so the
// service holds it so: a configured false there is the true it reads back.
bool InstanceTemplateFirstDiskBootSuppress(const std::string& key, const std::string& old, const std::string& neu,
                                           const platform::vz::ResourceDataAccess*) {
  // Works in one direction and for disk 0 alone: true in the state against false in the
  // configuration is hidden. A change from false to true, or a flag on disk.1, still shows in the
  // plan.
  return key == "disk.0.boot" && old == "true" && neu == "false";
}

// The fields of one `disk` item. CompleteDiskMap walks this same map to fill in unset keys, so a
// field added here also appears in the held disks that reorderDisks compares. The computed fields
// are those for which the service or the create fills in a value when the configuration gives
// none.
SchemaMap DiskBlock() {
  return {
      {"auto_delete", Bool().Optional().ForceNew().Default(true)},
      {"boot", Bool().Optional().Computed().ForceNew().DiffSuppress(InstanceTemplateFirstDiskBootSuppress)},
      {"device_name", String().Optional().Computed().ForceNew()},
      {"disk_name", String().Optional().ForceNew()},
      {"disk_size_gb", Int().Optional().ForceNew()},
      {"disk_type", String().Optional().Computed().ForceNew()},
      {"labels", MapOf(String()).Optional().ForceNew()},
      {"source_image", String().Optional().Computed().ForceNew()},
      {"interface", String().Optional().Computed().ForceNew()},
      {"mode", String().Optional().Computed().ForceNew()},
      {"source", String().Optional().ForceNew().DiffSuppress(core::CompareReferenceForms())},
      {"type", String().Optional().Computed().ForceNew()},
      {"disk_encryption_key",
       ListOf(SchemaMap{{"kms_key_self_link",
                         String().Required().ForceNew().DiffSuppress(core::compareSelfLinkRelativePaths)}})
           .Optional()
           .ForceNew()
           .MaxItems(1)},
  };
}

// Network and subnetwork accept a link or a bare name for the same thing, which the diff
// suppression treats as equal. `name` and `public_ptr_domain_name` are computed and cannot be
// configured.
SchemaMap InstanceTemplateNetworkInterfaceBlock() {
  return {
      {"network", String().Optional().Computed().ForceNew()
                      .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
      {"subnetwork", String().Optional().Computed().ForceNew()
                         .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
      {"subnetwork_project", String().Optional().Computed().ForceNew()},
      {"network_ip", String().Optional().ForceNew()},
      {"name", String().Computed()},
      {"access_config",
       ListOf(SchemaMap{
                  {"nat_ip", String().Optional().Computed().ForceNew()},
                  // A template is never changed in place: a new tier is a
                  // new template.
                  {"network_tier", String().Optional().Computed().ForceNew()
                                       .Validate(StringInSlice({"PREMIUM", "STANDARD"}, false))},
                  {"public_ptr_domain_name", String().Computed()},
              })
           .Optional()
           .ForceNew()},
      {"alias_ip_range",
       ListOf(SchemaMap{
                  {"ip_cidr_range", String().Required().ForceNew().DiffSuppress(core::ipCidrRangeDiffSuppress)},
                  {"subnetwork_range_name", String().Optional().ForceNew()},
              })
           .Optional()
           .ForceNew()},
  };
}

// Takes its group from schedulingInstTemplateKeys, whose paths have to match the field names
// below. on_host_maintenance has no default here; the create chooses one when it is unset.
SchemaMap InstanceTemplateSchedulingBlock() {
  const std::vector<std::string>& group = schedulingInstTemplateKeys();
  return {
      {"preemptible", Bool().Optional().ForceNew().Default(false).AtLeastOneOf(group)},
      {"automatic_restart", Bool().Optional().ForceNew().Default(true).AtLeastOneOf(group)},
      {"on_host_maintenance", String().Optional().Computed().ForceNew().AtLeastOneOf(group)},
      {"node_affinities", SetOf(*instanceSchedulingNodeAffinitiesElemSchema())
                              .Optional()
                              .ForceNew()
                              .DiffSuppress(core::emptyOrDefaultStringSuppress(""))
                              .AtLeastOneOf(group)},
  };
}

// Secure boot is off by default and the other two are on, so a block that sets just
// enable_secure_boot still plans true for enable_vtpm and enable_integrity_monitoring.
SchemaMap ShieldedBlock() {
  const std::vector<std::string>& group = shieldedInstanceTemplateConfigKeys();
  return {
      {"enable_secure_boot", Bool().Optional().ForceNew().Default(false).AtLeastOneOf(group)},
      {"enable_vtpm", Bool().Optional().ForceNew().Default(true).AtLeastOneOf(group)},
      {"enable_integrity_monitoring", Bool().Optional().ForceNew().Default(true).AtLeastOneOf(group)},
  };
}

// The start-up script is the metadata item "startup-script", written as
// that item of `metadata` or as `metadata_startup_script`: a plan that only
// moves the script from one to the other (an imported template, whose read
// finds the item in the metadata, planned with the field that wrote it)
// names the same metadata, and replaces nothing.
bool StartupScriptMoved(const std::string&, const std::string&, const std::string&, const ResourceDataAccess* d) {
  // Both the old and the new values are needed, and those come from an Accessor. With any other
  // kind of access the function cannot judge and lets the difference stand.
  const auto* a = dynamic_cast<const platform::vz::Accessor*>(d);
  if (!a) return false;
  // The key and texts passed in are ignored: the whole metadata map and the script field are
  // compared together, so the answer is the same for each key that asks. If another item changes
  // along with the move, nothing is hidden.
  auto [oldItems, newItems] = a->GetChange("metadata");
  auto [oldScript, newScript] = a->GetChange("metadata_startup_script");
  // The items with the script in them, as the create would send them.
  auto merged = [](Value items, const Value& script) {
    // `items` is a copy, so the script can be added freely. Example: old items {a: 1,
    // startup-script: S} with no field, and new items {a: 1} with the field S, both become {a: 1,
    // startup-script: S}, and the difference is suppressed.
    if (!items.is_object()) items = Value::object();
    if (script.is_string() && !script.get_ref<const std::string&>().empty()) {
      // The script is given both as an item and as the field. Null marks this as a case with no
      // single merged form.
      if (items.contains("startup-script")) return Value();
      items["startup-script"] = script;
    }
    return items;
  };
  const Value before = merged(oldItems, oldScript), after = merged(newItems, newScript);
  // The null test matters when both sides have the script twice: null equals null, and the change
  // would otherwise be hidden. A null on one side alone already compares unequal.
  return !before.is_null() && before == after;
}

// Fields marked Computed as well as Optional keep the service's value when the configuration
// leaves them out, which is why the read writes them back. The two fingerprints and self_link are
// computed alone. A new configurable field needs ForceNew, because there is no update to carry a
// change.
SchemaMap TemplateSchema() {
  return {
      {"name", String().Optional().Computed().ForceNew().ConflictsWith({"name_prefix"}).Validate(core::validateVELTName)},
      // Only the create's choice of a name reads the prefix: no read gives it back.
      {"name_prefix", String().Optional().Computed().ForceNew().Validate(validateNamePrefix).NeverRead()},
      {"disk", ListOf(DiskBlock()).Required().ForceNew()},
      {"machine_type", String().Required().ForceNew()},
      {"can_ip_forward", Bool().Optional().ForceNew().Default(false)},
      {"description", String().Optional().ForceNew()},
      {"enable_display", Bool().Optional().ForceNew()},
      {"instance_description", String().Optional().ForceNew()},
      {"metadata", MapOf(String()).Optional().ForceNew().DiffSuppress(StartupScriptMoved)},
      {"metadata_startup_script", String().Optional().ForceNew().DiffSuppress(StartupScriptMoved)},
      {"metadata_fingerprint", String().Computed()},
      {"network_interface", ListOf(InstanceTemplateNetworkInterfaceBlock()).Optional().ForceNew()},
      {"project", String().Optional().Computed().ForceNew()},
      {"region", String().Optional().Computed().ForceNew().DiffSuppress(core::CompareLocationForms())},
      {"scheduling", ListOf(InstanceTemplateSchedulingBlock()).Optional().Computed().ForceNew().MaxItems(1)},
      {"self_link", String().Computed()},
      {"service_account", ListOf(SchemaMap{
                                     {"email", String().Optional().Computed().ForceNew()},
                                     {"scopes", SetOf(String().StateFunc(InstanceTemplateCanonicalScope))
                                                    .Required()
                                                    .ForceNew()
                                                    .SetHash(core::stringScopeHashcode)},
                                 })
                              .Optional()
                              .ForceNew()
                              .MaxItems(1)},
      {"shielded_instance_config", ListOf(ShieldedBlock())
                                       .Optional()
                                       .Computed()
                                       .ForceNew()
                                       .MaxItems(1)
                                       .DiffSuppress(core::emptyOrDefaultStringSuppress(""))},
      {"guest_accelerator",
       ListOf(SchemaMap{
                  {"count", Int().Required().ForceNew()},
                  {"type", String().Required().ForceNew()
                               .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
              })
           .Optional()
           .ForceNew()},
      {"min_cpu_platform", String().Optional().ForceNew()},
      {"tags", SetOf(String()).Optional().ForceNew()},
      {"tags_fingerprint", String().Computed()},
      {"labels", MapOf(String()).Optional().ForceNew()},
  };
}

// Reads the list's count key, so loops over the disks can address items by path without fetching
// the whole list. A missing count gives 0 and the loops do nothing.
int DiskCount(const ResourceDataAccess& d) { return static_cast<int>(InstanceTemplateIntOf(d.Get("disk.#"))); }

// Declared ahead because the factory below names it, while its body stands with the other plan
// checks.
Status InstanceTemplateSourceDiskDiff(ResourceDiff& d, const Meta&);

}  // namespace

std::shared_ptr<Resource> resourceComputeInstanceTemplate() {
  auto r = std::make_shared<Resource>();
  r->schema = TemplateSchema();
  r->schema_version = kComputeInstanceTemplateSchemaVersion;
  r->migrate_state = resourceComputeInstanceTemplateMigrateState;
  // The source image check may clear a change from the plan; the other three just accept or
  // refuse. They refuse at plan time combinations of disk fields that would otherwise come up
  // during the create.
  r->customize_diff = All({
      resourceComputeInstanceTemplateSourceImageCustomizeDiff,
      resourceComputeInstanceTemplateScratchDiskCustomizeDiff,
      resourceComputeInstanceTemplateBootDiskCustomizeDiff,
      InstanceTemplateSourceDiskDiff,
  });
  r->create = resourceComputeInstanceTemplateCreate;
  r->read = resourceComputeInstanceTemplateRead;
  r->delete_ = resourceComputeInstanceTemplateDelete;
  r->importer = resourceComputeInstanceTemplateImportState;
  return r;
}

// ---- Disks ----

Result<json> buildDisks(const ResourceDataAccess& d, const core::Config& config) {
  // The project is used for resolving image names that do not carry one of their own.
  TV_TRY(std::string project, core::getProject(d, config));
  json disks = json::array();
  const int n = DiskCount(d);
  for (int i = 0; i < n; ++i) {
    const std::string prefix = Sprintf("disk.%d", i);
    // Reads one field of disk i by its flat path, for instance disk.1.device_name.
    auto get = [&](std::string_view key) { return d.Get(prefix + "." + std::string(key)); };
    // False flags and empty members are left out, as the typed client
    // sends records. The first disk is the boot disk whatever `boot` says.
    json disk = {{"type", "PERSISTENT"}, {"mode", "READ_WRITE"}, {"interface", "SCSI"}};
    // Index 0 gets boot even when the configuration says false;
    // InstanceTemplateFirstDiskBootSuppress hides the difference that follows. A later disk gets
    // it just for a true flag, which the boot disk check refuses at plan time.
    if (i == 0 || InstanceTemplateFlagOf(get("boot"))) disk["boot"] = true;
    // auto_delete defaults to true; only a configured false turns it off.
    if (InstanceTemplateFlagOf(get("auto_delete"))) disk["autoDelete"] = true;
    if (std::string v = InstanceTemplateTextOf(get("device_name")); !v.empty()) disk["deviceName"] = v;
    // A key block without a usable link still sends an empty diskEncryptionKey record, so the
    // block itself is not lost.
    if (const Value key = get("disk_encryption_key"); key.is_array() && !key.empty()) {
      json encryption = json::object();
      if (std::string kms = TemplateTextMember(key[0], "kms_key_self_link"); !kms.empty()) encryption["kmsKeyName"] = kms;
      disk["diskEncryptionKey"] = std::move(encryption);
    }
    // A disk either names an existing source or carries initializeParams, and the request never
    // holds both. The five fields tested here are the ones that would go into those parameters.
    if (std::string source = InstanceTemplateTextOf(get("source")); !source.empty()) {
      disk["source"] = source;
      for (std::string_view key : {"disk_size_gb", "disk_name", "disk_type", "source_image", "labels"})
        if (!core::isEmptyValue(get(key)))
          return Fail("Cannot use `source` with any of the fields in [disk_size_gb disk_name disk_type source_image "
                      "labels]");
    } else {
      json params = json::object();
      if (std::string v = InstanceTemplateTextOf(get("disk_name")); !v.empty()) params["diskName"] = v;
      if (std::int64_t size = InstanceTemplateIntOf(get("disk_size_gb")); size != 0) params["diskSizeGb"] = size;
      // Set first and replaced when disk_type is given. As a result initializeParams is never
      // empty, even for a disk with no other field set.
      params["diskType"] = "pd-standard";
      if (std::string v = InstanceTemplateTextOf(get("disk_type")); !v.empty()) params["diskType"] = v;
      if (std::string image = InstanceTemplateTextOf(get("source_image")); !image.empty()) {
        // The image is resolved before the insert is sent, so an unknown image name fails the
        // create while no template exists yet. The error quotes the name as it was written, not a
        // resolved form.
        Result<std::string> resolved = disks::resolveImage(config, project, image);
        if (!resolved) return Fail(Sprintf("Error resolving image name '%s': %s", image, resolved.error()));
        params["sourceImage"] = *resolved;
      }
      json labels = json::object();
      for (const auto& [k, v] : core::expandStringMap(d, prefix + ".labels")) labels[k] = v;
      if (!labels.empty()) params["labels"] = std::move(labels);
      disk["initializeParams"] = std::move(params);
    }
    // Replaces the three defaults set when the record was made. For a disk with type SCRATCH and
    // no interface or mode, the record ends as SCRATCH, READ_WRITE and SCSI.
    for (auto [key, member] : {std::pair{"interface", "interface"}, {"mode", "mode"}, {"type", "type"}})
      if (std::string v = InstanceTemplateTextOf(get(key)); !v.empty()) disk[member] = v;
    disks.push_back(std::move(disk));
  }
  return disks;
}

// Turns one disk of the answer into a `disk` item, the reverse of buildDisks. A disk without
// initializeParams gets none of the five keys taken from them, which reorderDisks uses to tell
// whether a disk name is there to compare.
Result<Value> flattenDisk(const json& disk, const std::string& defaultProject) {
  Value m = Value::object();
  if (const json& params = MemberOf(disk, "initializeParams"); params.is_object()) {
    std::string image = TemplateTextMember(params, "sourceImage");
    if (!image.empty()) {
      // Reduced to a relative path so that the state does not depend on the host and version in
      // the link. An empty image skips this step and is stored as "".
      Result<std::string> relative = disks::resolveImageRefToRelativeURI(defaultProject, image);
      if (!relative)
        return Fail(Sprintf("Error expanding source image input to relative URI: %s", relative.error()));
      image = *relative;
    }
    m["source_image"] = image;
    m["disk_type"] = TemplateTextMember(params, "diskType");
    m["disk_name"] = TemplateTextMember(params, "diskName");
    // The size may arrive as decimal text: "375" becomes 375. An absent size is stored as 0, the
    // same zero that CompleteDiskMap puts into a held disk, so the two compare equal.
    const Value size = ApiInteger(MemberOf(params, "diskSizeGb"));
    m["disk_size_gb"] = size.is_null() ? Value(0) : size;
    const Value& labels = MemberOf(params, "labels");
    m["labels"] = labels.is_object() ? labels : Value::object();
  }
  if (const json& key = MemberOf(disk, "diskEncryptionKey"); key.is_object())
    m["disk_encryption_key"] = Value::array({{{"kms_key_self_link", TemplateTextMember(key, "kmsKeyName")}}});
  m["auto_delete"] = InstanceTemplateFlagOf(MemberOf(disk, "autoDelete"));
  m["boot"] = InstanceTemplateFlagOf(MemberOf(disk, "boot"));
  m["device_name"] = TemplateTextMember(disk, "deviceName");
  m["interface"] = TemplateTextMember(disk, "interface");
  m["mode"] = TemplateTextMember(disk, "mode");
  m["type"] = TemplateTextMember(disk, "type");
  // The template is read through the beta client; links are brought to their v1 form so that they
  // match those held in the state.
  m["source"] = core::ConvertSelfLinkToV1(TemplateTextMember(disk, "source"));
  return m;
}

namespace {

// A held disk as the resource data hands it to the original definition:
// every key of the block, unset ones as their type's zero value.
Value CompleteDiskMap(const Value& held) {
  // Built once on the first call, since the block does not change while the program runs.
  static const SchemaMap kBlock = DiskBlock();
  // The block's zero values matter for the comparison: a held disk without disk_size_gb gets 0 and
  // one without labels an empty map, as flattenDisk gives for the answer. A null counts as unset;
  // a value that is no object gives a disk of zeros.
  Value m = held.is_object() ? held : Value::object();
  for (const auto& [key, field] : kBlock)
    if (!m.contains(key) || m[key].is_null()) m[key] = ZeroValue(field.type);
  return m;
}

}  // namespace

Result<Value> flattenDisks(const json& apiDisks, const ResourceDataAccess& d, const std::string& defaultProject) {
  // Two lists are built, the answer's disks in the service's order and the held disks in theirs,
  // and reorderDisks brings the first into the order of the second. One disk that cannot be
  // flattened fails the whole list.
  Value flattened = Value::array();
  for (const json& disk : apiDisks.is_array() ? apiDisks : json::array()) {
    TV_TRY(Value m, flattenDisk(disk, defaultProject));
    flattened.push_back(std::move(m));
  }
  Value held = Value::array();
  // This is the `disk` list as it stands before the read replaces it, so the call has to come
  // before that Set. After an import it holds nothing, the sizes differ and the service's order
  // stays.
  const Value configured = d.Get("disk");
  for (const Value& disk : configured.is_array() ? configured : Value::array()) held.push_back(CompleteDiskMap(disk));
  return reorderDisks(held, flattened);
}

// Gathers what can identify a disk that has no name or source. It is applied to held and answered
// disks alike, so both sides pass through the same defaults before they are compared.
diskCharacteristics diskCharacteristicsFromMap(const Value& m) {
  diskCharacteristics dc;
  dc.mode = TemplateTextMember(m, "mode");
  // An unset mode counts as READ_WRITE, the value buildDisks sends for it. Without this a held
  // disk with no mode would not equal its own answer.
  if (dc.mode.empty()) dc.mode = "READ_WRITE";
  dc.diskType = TemplateTextMember(m, "disk_type");
  if (Has(m, "disk_size_gb") && !m["disk_size_gb"].is_null()) dc.diskSizeGb = InstanceTemplateTextOf(m["disk_size_gb"]);
  dc.autoDelete = InstanceTemplateFlagOf(MemberOf(m, "auto_delete"));
  dc.sourceImage = TemplateTextMember(m, "source_image");
  return dc;
}

// Puts the answer's disks into the order of the held ones, because a list that differs just in
// order would plan a new template. A held disk is known by the first of these that it has: device
// name, scratch type with interface, source, disk name, and failing those its characteristics.
// Answered disks are tried against the same keys in the same order.
Value reorderDisks(const Value& configuredDisks, const Value& apiDisks) {
  const Value& held = configuredDisks.is_array() ? configuredDisks : Value::array();
  const Value& server = apiDisks.is_array() ? apiDisks : Value::array();
  // With different counts a disk was added or removed outside, so the service's list is returned
  // in its own order and the plan shows the difference.
  if (held.size() != server.size()) return server;

  // One slot for each held disk, empty until an answered disk is found for it. The maps below lead
  // from an identifying value to the slot's index.
  std::vector<std::optional<Value>> result(held.size());
  std::map<std::string, size_t> byDeviceName, bySource, byDiskName;
  std::map<std::string, std::vector<size_t>> scratchByInterface;
  std::vector<size_t> byCharacteristics;
  // Starts at 1 because slot 0 is kept for the boot disk, which is recognised by its flag and not
  // by a name.
  for (size_t i = 1; i < held.size(); ++i) {
    const Value& disk = held[i];
    if (std::string name = TemplateTextMember(disk, "device_name"); !name.empty()) {
      byDeviceName[name] = i;
    } else if (TemplateTextMember(disk, "type") == "SCRATCH") {
      std::string iface = TemplateTextMember(disk, "interface");
      // An unset interface stands for SCSI, as in buildDisks, so the answer's SCSI scratch disk
      // finds it. Several scratch disks may share an interface, hence a list of indices kept in
      // held order.
      scratchByInterface[iface.empty() ? "SCSI" : iface].push_back(i);
    } else if (std::string source = TemplateTextMember(disk, "source"); !source.empty()) {
      bySource[source] = i;
    } else if (std::string diskName = TemplateTextMember(disk, "disk_name"); !diskName.empty()) {
      byDiskName[diskName] = i;
    } else {
      byCharacteristics.push_back(i);
    }
  }

  std::vector<Value> unmatched;
  for (const Value& disk : server) {
    if (InstanceTemplateFlagOf(MemberOf(disk, "boot"))) {
      // Goes to the front whatever its device name or source, and is not tried against the maps,
      // which know nothing of held disk 0.
      result[0] = disk;
      continue;
    }
    // The maps hold no empty names, so an answered disk without a device name falls through to the
    // next test.
    if (auto it = byDeviceName.find(TemplateTextMember(disk, "device_name")); it != byDeviceName.end()) {
      result[it->second] = disk;
      continue;
    }
    if (TemplateTextMember(disk, "type") == "SCRATCH") {
      auto list = scratchByInterface.find(TemplateTextMember(disk, "interface"));
      if (list != scratchByInterface.end() && !list->second.empty()) {
        // Takes the first free slot for this interface and removes it from the list. With held
        // NVME disks at 2 and 3, the first answered NVME disk goes to slot 2 and the second to
        // slot 3.
        result[list->second.front()] = disk;
        list->second.erase(list->second.begin());
      } else {
        // A scratch disk without a free slot is not compared by source or characteristics; it goes
        // to the end of the list.
        unmatched.push_back(disk);
      }
      continue;
    }
    // The server names the disk by its link; a held path or name of the
    // same disk is its source too.
    const std::string source = TemplateTextMember(disk, "source");
    // The exact text is tried first, as a quick lookup. The search after it walks the held sources
    // one by one and accepts another form of the same disk reference.
    auto sourced = bySource.find(source);
    if (sourced == bySource.end())
      sourced = std::find_if(bySource.begin(), bySource.end(), [&](const auto& held) {
        return core::SameReference(core::ReferenceForm::kPath, "disks", held.first, source);
      });
    if (sourced != bySource.end()) {
      result[sourced->second] = disk;
      continue;
    }
    if (Has(disk, "disk_name")) {
      if (auto it = byDiskName.find(TemplateTextMember(disk, "disk_name")); it != byDiskName.end() && it->second != 0) {
        result[it->second] = disk;
        continue;
      }
    }
    // The last resort for a disk whose held counterpart has nothing but its settings. Mode, disk
    // type, size, auto-delete flag and source image are the values taken for the comparison.
    const diskCharacteristics dc = diskCharacteristicsFromMap(disk);
    bool placed = false;
    for (auto it = byCharacteristics.begin(); it != byCharacteristics.end(); ++it) {
      if (diskCharacteristicsFromMap(held[*it]) == dc) {
        result[*it] = disk;
        // The index is removed so that a second disk with the same settings takes the next slot.
        // The erase makes the iterator unusable, so the loop has to end right after it.
        byCharacteristics.erase(it);
        placed = true;
        break;
      }
    }
    if (!placed) unmatched.push_back(disk);
  }

  // Empty slots close up and unmatched disks follow. Held [boot, B, A] with answered [boot, X, A]
  // gives [boot, A, X]: B has no answer and leaves no gap, and X comes last.
  Value out = Value::array();
  for (std::optional<Value>& slot : result)
    if (slot) out.push_back(std::move(*slot));
  for (Value& disk : unmatched) out.push_back(std::move(disk));
  return out;
}

// ---- Other parts of the create request ----

json expandInstanceTemplateGuestAccelerators(const ResourceDataAccess& d, const core::Config&) {
  const Value configs = d.Get("guest_accelerator");
  // No block at all gives null, which the create's `put` leaves out of the request.
  if (!configs.is_array() || configs.empty()) return nullptr;
  json out = json::array();
  for (const Value& block : configs) {
    const std::int64_t count = InstanceTemplateIntOf(MemberOf(block, "count"));
    // A count of 0 asks for no accelerator and is not sent. The read restores such items from the
    // state, so changing one side means changing the other.
    if (count == 0) continue;
    out.push_back({{"acceleratorCount", count}, {"acceleratorType", TemplateTextMember(block, "type")}});
  }
  return out;
}

Result<json> expandResourceComputeInstanceTemplateScheduling(const ResourceDataAccess& d, const Meta&) {
  const Value blocks = d.Get("scheduling");
  // Without a block the maintenance behaviour is still sent explicitly, as MIGRATE.
  if (!blocks.is_array() || blocks.empty()) return json{{"onHostMaintenance", "MIGRATE"}};
  TV_TRY(json rec, expandScheduling(blocks));
  // A preemptible template that names no maintenance behaviour gets TERMINATE. A value that was
  // written stays as it is, even for a preemptible one, and a block that is not preemptible is
  // sent as expandScheduling made it.
  if (InstanceTemplateFlagOf(MemberOf(rec, "preemptible")) && TemplateTextMember(rec, "onHostMaintenance").empty())
    rec["onHostMaintenance"] = "TERMINATE";
  return rec;
}

// ---- Plan checks ----

namespace {

// The scratch-disk rules' view of a framework plan.
class PlanView final : public VarozudazResourceDiff {
 public:
  // Keeps a reference and passes calls straight on, so the view must not outlive the plan it was
  // made from. The rules see just these three calls, which lets them run on another implementation
  // of the interface.
  explicit PlanView(ResourceDiff& d) : d_(d) {}
  Status Clear(std::string_view key) override { return d_.Clear(key); }
  Value Get(std::string_view key) const override { return d_.Get(key); }
  std::pair<Value, Value> GetChange(std::string_view key) const override { return d_.GetChange(key); }

 private:
  ResourceDiff& d_;
};

}  // namespace

// Drops a source image change when the old and the new text name the same image, since the field
// would otherwise force a new template. Each disk is judged by its index in the list.
Status resourceComputeInstanceTemplateSourceImageCustomizeDiff(ResourceDiff& d, const Meta& meta) {
  const int n = DiskCount(d);
  for (int i = 0; i < n; ++i) {
    const std::string key = Sprintf("disk.%d.source_image", i);
    if (!d.HasChange(key)) continue;
    auto [o, nv] = d.GetChange(key);
    // Both texts have to be there. Setting an image for the first time or removing it is a real
    // change, and there is nothing to resolve on one side.
    if (!o.is_string() || !nv.is_string() || o.get_ref<const std::string&>().empty() ||
        nv.get_ref<const std::string&>().empty())
      continue;
    // Fetched inside the loop, after the tests above, so a plan without an image change needs
    // neither a configured provider nor a lookup.
    TV_TRY(const core::Config* config, TemplateConfigOf(meta));
    TV_TRY(std::string project, core::getProjectFromDiff(d, *config));
    // Both sides go through the same two steps, resolve and then reduce to a relative path. If
    // `p/fam` resolves to the image fam-v1 and the state holds that image's path, the two results
    // are equal and the change is cleared. An image that cannot be resolved fails the plan.
    TV_TRY(std::string oldResolved, disks::resolveImage(*config, project, o.get<std::string>()));
    TV_TRY(std::string oldRelative, disks::resolveImageRefToRelativeURI(project, oldResolved));
    TV_TRY(std::string newResolved, disks::resolveImage(*config, project, nv.get<std::string>()));
    TV_TRY(std::string newRelative, disks::resolveImageRefToRelativeURI(project, newResolved));
    if (oldRelative == newRelative) TV_TRY_STATUS(d.Clear(key));
  }
  return platform::Ok();
}

namespace {

// A disk made from a source takes none of a new disk's parameters; the
// create would refuse them, so the plan does, from what is written.
Status InstanceTemplateSourceDiskDiff(ResourceDiff& d, const Meta&) {
  // Reads the written configuration and not the planned values: disk_type and source_image are
  // computed, so a planned value may come from the state without anyone having written it.
  const Value* config = d.Config();
  if (!config || !config->is_object() || !config->contains("disk") || !(*config)["disk"].is_array())
    return platform::Ok();
  for (const Value& disk : (*config)["disk"]) {
    if (!disk.is_object() || InstanceTemplateTextOf(disk.value("source", Value())).empty()) continue;
    // The same five fields and the same message as in buildDisks; keep the two lists alike. A
    // field written with an empty value does not count as a conflict.
    for (const char* key : {"disk_size_gb", "disk_name", "disk_type", "source_image", "labels"})
      if (disk.contains(key) && !core::isEmptyValue(disk[key]))
        return Fail("Cannot use `source` with any of the fields in [disk_size_gb disk_name disk_type source_image "
                    "labels]");
  }
  return platform::Ok();
}

}  // namespace

Status resourceComputeInstanceTemplateScratchDiskCustomizeDiff(ResourceDiff& d, const Meta&) {
  PlanView view(d);
  return resourceComputeInstanceTemplateScratchDiskCustomizeDiffFunc(view);
}

// Checks each disk for three rules: SCRATCH needs local-ssd, local-ssd needs SCRATCH, and a
// SCRATCH disk is exactly 375 GB. The first broken rule ends the check, so one error is reported
// at a time.
Status resourceComputeInstanceTemplateScratchDiskCustomizeDiffFunc(VarozudazResourceDiff& d) {
  const int n = static_cast<int>(InstanceTemplateIntOf(d.Get("disk.#")));
  for (int i = 0; i < n; ++i) {
    // An unset type reads as "", which is not SCRATCH, so a local-ssd disk has to name its type
    // explicitly.
    const std::string type = InstanceTemplateTextOf(d.Get(Sprintf("disk.%d.type", i)));
    const std::string diskType = InstanceTemplateTextOf(d.Get(Sprintf("disk.%d.disk_type", i)));
    if (type == "SCRATCH" && diskType != "local-ssd")
      return Fail(Sprintf("SCRATCH disks must have a disk_type of local-ssd. disk %d has disk_type %s", i, diskType));
    if (diskType == "local-ssd" && type != "SCRATCH")
      return Fail(Sprintf("disks with a disk_type of local-ssd must be SCRATCH disks. disk %d is a %s disk", i, type));
    // A missing size reads as 0 and fails like a wrong one: a SCRATCH disk at index 1 without a
    // size gives "disk 1 is 0". The size has to be written even though a single value is accepted.
    const std::int64_t size = InstanceTemplateIntOf(d.Get(Sprintf("disk.%d.disk_size_gb", i)));
    if (type == "SCRATCH" && size != 375)
      return Fail(Sprintf("SCRATCH disks must be exactly 375GB, disk %d is %d", i, size));
  }
  return platform::Ok();
}

Status resourceComputeInstanceTemplateBootDiskCustomizeDiff(ResourceDiff& d, const Meta&) {
  const int n = DiskCount(d);
  // Starts at 1: disk 0 may say true, false or nothing, as it is sent as the boot disk in each
  // case.
  for (int i = 1; i < n; ++i) {
    const std::string key = Sprintf("disk.%d.boot", i);
    if (InstanceTemplateFlagOf(d.Get(key)))
      return Fail(Sprintf("Only the first disk specified in instance_template can be the boot disk. %s was true", key));
  }
  return platform::Ok();
}

// ---- Create, read, delete, import ----

Status resourceComputeInstanceTemplateCreate(ResourceData& d, const Meta& meta) {
  // The parts that can fail on bad input (disks, metadata, networks, scheduling) are expanded
  // before the insert, so a mistake there creates nothing.
  TV_TRY(const core::Config* config, TemplateConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(json disks, buildDisks(d, *config));
  TV_TRY(json metadata, disks::resourceInstanceMetadata(d));
  TV_TRY(json networks, expandNetworkInterfaces(d, *config));
  TV_TRY(json scheduling, expandResourceComputeInstanceTemplateScheduling(d, meta));

  // The typed client leaves out members that hold nothing.
  json properties = json::object();
  // Takes the value by copy or move and drops it when null or empty, so the expanders may return
  // either for "nothing configured".
  auto put = [&](const char* member, json value) {
    if (!value.is_null() && !core::isEmptyValue(value)) properties[member] = std::move(value);
  };
  put("canIpForward", InstanceTemplateFlagOf(d.Get("can_ip_forward")));
  put("description", InstanceTemplateTextOf(d.Get("instance_description")));
  put("guestAccelerators", expandInstanceTemplateGuestAccelerators(d, *config));
  put("machineType", InstanceTemplateTextOf(d.Get("machine_type")));
  put("minCpuPlatform", InstanceTemplateTextOf(d.Get("min_cpu_platform")));
  put("disks", std::move(disks));
  put("metadata", std::move(metadata));
  put("networkInterfaces", std::move(networks));
  put("scheduling", std::move(scheduling));
  put("serviceAccounts", expandServiceAccounts(d.Get("service_account")));
  if (std::optional<json> tags = resourceInstanceTags(d)) put("tags", std::move(*tags));
  // Set directly and not through `put`: once the expander returns a record it is sent as it is,
  // even if `put` would count it as empty.
  if (std::optional<json> shielded = expandShieldedVmConfigs(d)) properties["shieldedVmConfig"] = std::move(*shielded);
  if (std::optional<json> display = expandDisplayDevice(d)) properties["displayDevice"] = std::move(*display);
  // GetOk tells whether labels were set at all; without them the member is left out of the
  // request.
  if (d.GetOk("labels").second) {
    json labels = json::object();
    for (const auto& [k, v] : core::expandStringMap(d, "labels")) labels[k] = v;
    properties["labels"] = std::move(labels);
  }

  // A given name wins, then a prefix made unique, then a name generated from the library's own
  // prefix. The name is fixed here, before the request, because the id below is built from it.
  std::string name;
  if (auto [v, ok] = d.GetOk("name"); ok) {
    name = InstanceTemplateTextOf(v);
  } else if (auto [prefix, hasPrefix] = d.GetOk("name_prefix"); hasPrefix) {
    name = platform::vz::PrefixedUniqueId(InstanceTemplateTextOf(prefix), ClockOf(*config));
  } else {
    name = platform::vz::PrefixedUniqueId(platform::vz::kUniqueIdPrefix, ClockOf(*config));
  }

  json tmpl = {{"name", name}};
  if (std::string description = InstanceTemplateTextOf(d.Get("description")); !description.empty()) tmpl["description"] = description;
  tmpl["properties"] = std::move(properties);

  Result<json> op = config->clientComputeBeta->Call(config->context, "instanceTemplates.insert",
                                                    {.path = {{"project", project}}, .body = tmpl});
  if (!op) return Fail(Sprintf("Error creating instance template: %s", op.error()));
  // The id is set before the wait, for example projects/p/global/instanceTemplates/web-1, so a
  // wait that breaks off still leaves the template recorded. The read and the delete take the name
  // back from its last segment.
  d.SetId(Sprintf("projects/%s/global/instanceTemplates/%s", project, name));
  if (Status waited = InstanceTemplateWaitComputeOperation(*config, *op, project, "Creating Instance Template"); !waited) {
    // A wait that ran out of time leaves a template that may still come;
    // only an operation that finished with an error means there is none.
    core::ClearIdIfOperationFailed(d, waited.error());
    return waited;
  }
  // Fills in the computed fields, such as the fingerprints and self_link, from what the service
  // now holds.
  return resourceComputeInstanceTemplateRead(d, meta);
}

namespace {

// Every member of the template that the read takes, with its type.
using core::Want;
// In these paths `[]` stands for the elements of a list. A member that the read starts to use
// should be added here: the flatteners turn a wrong type into "", 0 or false, and that value would
// be stored as if the service had sent it.
constexpr core::MemberCheck kTemplateMembers[] = {
    {"selfLink", Want::kText},
    {"name", Want::kText},
    {"description", Want::kText},
    {"properties", Want::kObject},
    {"properties.metadata.fingerprint", Want::kText},
    {"properties.metadata.items[].key", Want::kText},
    {"properties.metadata.items[].value", Want::kText},
    {"properties.tags.fingerprint", Want::kText},
    {"properties.tags.items", Want::kTexts},
    {"properties.labels", Want::kTextMap},
    {"properties.disks[].initializeParams.sourceImage", Want::kText},
    {"properties.disks[].initializeParams.diskType", Want::kText},
    {"properties.disks[].initializeParams.diskName", Want::kText},
    {"properties.disks[].initializeParams.diskSizeGb", Want::kInt},
    {"properties.disks[].initializeParams.labels", Want::kTextMap},
    {"properties.disks[].diskEncryptionKey.kmsKeyName", Want::kText},
    {"properties.disks[].autoDelete", Want::kBool},
    {"properties.disks[].boot", Want::kBool},
    {"properties.disks[].deviceName", Want::kText},
    {"properties.disks[].interface", Want::kText},
    {"properties.disks[].mode", Want::kText},
    {"properties.disks[].type", Want::kText},
    {"properties.disks[].source", Want::kText},
    {"properties.machineType", Want::kText},
    {"properties.minCpuPlatform", Want::kText},
    {"properties.canIpForward", Want::kBool},
    {"properties.description", Want::kText},
    {"properties.networkInterfaces[].name", Want::kText},
    {"properties.networkInterfaces[].network", Want::kText},
    {"properties.networkInterfaces[].subnetwork", Want::kText},
    {"properties.networkInterfaces[].networkIP", Want::kText},
    {"properties.networkInterfaces[].accessConfigs[].natIP", Want::kText},
    {"properties.networkInterfaces[].accessConfigs[].networkTier", Want::kText},
    {"properties.networkInterfaces[].accessConfigs[].setPublicPtr", Want::kBool},
    {"properties.networkInterfaces[].accessConfigs[].publicPtrDomainName", Want::kText},
    {"properties.networkInterfaces[].aliasIpRanges[].ipCidrRange", Want::kText},
    {"properties.networkInterfaces[].aliasIpRanges[].subnetworkRangeName", Want::kText},
    {"properties.scheduling.onHostMaintenance", Want::kText},
    {"properties.scheduling.preemptible", Want::kBool},
    {"properties.scheduling.automaticRestart", Want::kBool},
    {"properties.scheduling.nodeAffinities[].key", Want::kText},
    {"properties.scheduling.nodeAffinities[].operator", Want::kText},
    {"properties.scheduling.nodeAffinities[].values", Want::kTexts},
    {"properties.serviceAccounts[].email", Want::kText},
    {"properties.serviceAccounts[].scopes", Want::kTexts},
    {"properties.guestAccelerators[].acceleratorCount", Want::kInt},
    {"properties.guestAccelerators[].acceleratorType", Want::kText},
    {"properties.shieldedVmConfig.enableSecureBoot", Want::kBool},
    {"properties.shieldedVmConfig.enableVtpm", Want::kBool},
    {"properties.shieldedVmConfig.enableIntegrityMonitoring", Want::kBool},
    {"properties.displayDevice.enableDisplay", Want::kBool},
};

}  // namespace

Status resourceComputeInstanceTemplateRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, TemplateConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  // The name comes from the id's last segment and not from the `name` field, so the read does not
  // depend on other attributes being filled.
  Result<json> got = config->clientComputeBeta->Call(
      config->context, "instanceTemplates.get",
      {.path = {{"project", project}, {"instanceTemplate", std::string(core::lastPathSegment(d.Id()))}}});
  // handleNotFoundError gets the resource data along with the error, so the case of a template
  // that no longer exists is settled there.
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("Instance Template %q", InstanceTemplateTextOf(d.Get("name"))));
  const json& tmpl = *got;
  // The members are checked before the flatteners, which read leniently.
  TV_TRY(core::AnswerView record, core::AnswerView::Of("InstanceTemplate", tmpl));
  // Comes before the first Set, so an answer of the wrong shape fails the read with the state's
  // attributes still as they were.
  TV_TRY_STATUS(record.Check(kTemplateMembers));
  // A reference into `got`, as are the members taken from it below; they hold because `got` lives
  // to the end of the function.
  const json& props = MemberOf(tmpl, "properties");
  // Names the attribute in the error, which d.Set's own message might leave open. The calls are
  // wrapped in TV_TRY_STATUS so that the first failure ends the read.
  auto set = [&](std::string_view key, const Value& value) -> Status {
    if (Status s = d.Set(key, value); !s) return Fail(Sprintf("Error setting %s: %s", key, s.error()));
    return platform::Ok();
  };

  if (const json& metadata = MemberOf(props, "metadata"); !metadata.is_null()) {
    TV_TRY_STATUS(set("metadata_fingerprint", TemplateTextMember(metadata, "fingerprint")));
    // The service lists metadata as key and value pairs and the schema holds a map, so each pair
    // becomes one member; an item without a value is stored as "".
    json items = json::object();
    for (const json& item : MemberOf(metadata, "items").is_array() ? metadata["items"] : json::array())
      items[TemplateTextMember(item, "key")] = TemplateTextMember(item, "value");
    // A configured startup script stays as configured; the server's copy of
    // it is not compared.
    if (auto [script, ok] = d.GetOk("metadata_startup_script"); ok) {
      TV_TRY_STATUS(set("metadata_startup_script", script));
      // Removed from the items so that the script stands in one place. Left in both, it would show
      // as a metadata item that the configuration lacks, and StartupScriptMoved does not hide that
      // case.
      items.erase("startup-script");
    }
    TV_TRY_STATUS(set("metadata", items));
  }

  if (const json& tags = MemberOf(props, "tags"); !tags.is_null()) {
    TV_TRY_STATUS(set("tags_fingerprint", TemplateTextMember(tags, "fingerprint")));
  } else {
    (void)d.Set("tags_fingerprint", "");
  }
  if (const json& labels = MemberOf(props, "labels"); !labels.is_null()) (void)d.Set("labels", labels);
  TV_TRY_STATUS(set("self_link", core::ConvertSelfLinkToV1(TemplateTextMember(tmpl, "selfLink"))));
  TV_TRY_STATUS(set("name", TemplateTextMember(tmpl, "name")));

  if (const json& apiDisks = MemberOf(props, "disks"); !apiDisks.is_null()) {
    // Has to run before the Set below, because it reads the held `disk` list for its order.
    Result<Value> flattened = flattenDisks(apiDisks, d, project);
    if (!flattened) return Fail(Sprintf("error flattening disks: %s", flattened.error()));
    TV_TRY_STATUS(set("disk", *flattened));
  }

  TV_TRY_STATUS(set("description", TemplateTextMember(tmpl, "description")));
  TV_TRY_STATUS(set("machine_type", TemplateTextMember(props, "machineType")));
  TV_TRY_STATUS(set("min_cpu_platform", TemplateTextMember(props, "minCpuPlatform")));
  TV_TRY_STATUS(set("can_ip_forward", InstanceTemplateFlagOf(MemberOf(props, "canIpForward"))));
  TV_TRY_STATUS(set("instance_description", TemplateTextMember(props, "description")));
  // Written back so that a template made with the provider's default project holds that project in
  // its own state.
  TV_TRY_STATUS(set("project", project));

  if (const json& nics = MemberOf(props, "networkInterfaces"); !nics.is_null()) {
    TV_TRY(FlattenedNetworkInterfaces flattened, flattenNetworkInterfaces(d, *config, nics));
    TV_TRY_STATUS(set("network_interface", flattened.interfaces));
    // The region is derived from the interfaces. When they give none, the value in the state is
    // left alone and not overwritten with an empty one.
    if (!flattened.region.empty()) TV_TRY_STATUS(set("region", flattened.region));
  }
  if (const json& scheduling = MemberOf(props, "scheduling"); !scheduling.is_null())
    TV_TRY_STATUS(set("scheduling", flattenScheduling(scheduling)));
  if (const json& tags = MemberOf(props, "tags"); !tags.is_null()) {
    // A tags record without items clears the set, and a missing record clears it in the branch
    // below, so tags removed outside do not linger in the state.
    TV_TRY_STATUS(set("tags", MemberOf(tags, "items").is_array() ? tags["items"] : json::array()));
  } else if (Status s = d.Set("tags", Value()); !s) {
    return Fail(Sprintf("Error setting empty tags: %s", s.error()));
  }
  if (const json& accounts = MemberOf(props, "serviceAccounts"); !accounts.is_null())
    TV_TRY_STATUS(set("service_account", flattenServiceAccounts(accounts)));
  // If the answer has no accelerators at all, the state's list is left untouched, which also keeps
  // a list made up entirely of items with count 0.
  if (const json& accels = MemberOf(props, "guestAccelerators"); !accels.is_null()) {
    Value answered = Value::array();
    for (const json& a : accels.is_array() ? accels : json::array())
      answered.push_back({{"count", ApiInteger(MemberOf(a, "acceleratorCount"))},
                          {"type", TemplateTextMember(a, "acceleratorType")}});
    // An accelerator of count 0 asks for none: the create leaves it out and
    // the answer lacks it. The state's such items go back in their places
    // among the answered ones, so the configuration naming them settles
    // (else the template, force-new, is made again on every apply).
    Value blocks = Value::array();
    // Index of the next answered item not yet placed. Stored [A x 0, B x 1] with answered [B x 1]
    // gives [A x 0, B x 1]: A is kept from the state and B is taken from the answer.
    std::size_t next = 0;
    if (const Value stored = d.Get("guest_accelerator"); stored.is_array())
      for (const Value& item : stored) {
        if (InstanceTemplateIntOf(MemberOf(item, "count")) == 0) {
          blocks.push_back(item);
        } else if (next < answered.size()) {
          // The answered item is used and not the stored one, so a count or type changed outside
          // shows in the plan. A stored item with no answer left for it is dropped.
          blocks.push_back(answered[next++]);
        }
      }
    // Answered items beyond the stored ones go to the end. After an import nothing is stored, and
    // this loop alone fills the list.
    for (; next < answered.size(); ++next) blocks.push_back(answered[next]);
    TV_TRY_STATUS(set("guest_accelerator", blocks));
  }
  if (const json& shielded = MemberOf(props, "shieldedVmConfig"); !shielded.is_null())
    TV_TRY_STATUS(set("shielded_instance_config",
                      Value::array({{{"enable_secure_boot", InstanceTemplateFlagOf(MemberOf(shielded, "enableSecureBoot"))},
                                     {"enable_vtpm", InstanceTemplateFlagOf(MemberOf(shielded, "enableVtpm"))},
                                     {"enable_integrity_monitoring",
                                      InstanceTemplateFlagOf(MemberOf(shielded, "enableIntegrityMonitoring"))}}})));
  if (const json& display = MemberOf(props, "displayDevice"); !display.is_null())
    TV_TRY_STATUS(set("enable_display", InstanceTemplateFlagOf(MemberOf(display, "enableDisplay"))));
  return platform::Ok();
}

Status resourceComputeInstanceTemplateDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, TemplateConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  // Starts the delete and returns an operation; the template counts as gone when the wait further
  // down succeeds.
  Result<json> op = config->clientCompute->Call(
      config->context, "instanceTemplates.delete",
      {.path = {{"project", project}, {"instanceTemplate", std::string(core::lastPathSegment(d.Id()))}}});
  if (!op) {
    // Removed outside: deleted all the same.
    if (core::isZentaraApiErrorWithCode(op.error(), 404)) {
      logPrintf("[WARN] Removing Instance Template %q because it's gone", InstanceTemplateTextOf(d.Get("name")));
      // An empty id tells the framework that the resource no longer exists. Errors other than 404
      // return with the id in place, so the delete can be tried again.
      d.SetId("");
      return platform::Ok();
    }
    return Fail(Sprintf("Error deleting instance template: %s", op.error()));
  }
  // Waits before clearing the id: if the operation fails or the wait runs out, the template stays
  // in the state.
  TV_TRY_STATUS(InstanceTemplateWaitComputeOperation(*config, *op, project, "Deleting Instance Template"));
  d.SetId("");
  return platform::Ok();
}

Status resourceComputeInstanceTemplateImportState(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, TemplateConfigOf(meta));
  // Accepts three forms: projects/p/global/instanceTemplates/web-1, p/web-1 and web-1. The last
  // one carries no project, so the config is passed along. No part may contain a slash, which
  // keeps the forms apart.
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/global/instanceTemplates/(?P<name>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"},
                                    d, *config));
  // Rebuilds the id from the parsed fields, so whichever form was typed, the state gets the same
  // long id that the create sets. The template itself is not requested here.
  Result<std::string> id = core::replaceVars(d, config, "projects/{{project}}/global/instanceTemplates/{{name}}");
  if (!id) return Fail(Sprintf("Error constructing id: %s", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

}  // namespace provider::instances

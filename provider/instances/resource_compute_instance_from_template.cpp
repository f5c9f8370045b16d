/*
 * Makes an instance from an instance template. The schema, and the operations other than create,
 * are copied from the plain instance resource, with its defaults removed so that unset fields can
 * come from the template. Create expands the configuration into an insert body, builds the disk
 * list itself from configuration and template, and strips empty members that were not configured.
 * The insert then names the template, and the API fills in what the body lacks. After the
 * operation is done, the plain instance read brings the result into state.
 */
#include "provider/instances/resource_compute_instance_from_template.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/create_check.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/service_operations.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/core/text.h"
#include "provider/instances/resource_compute_instance.h"

namespace provider::instances {
namespace {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::ConfigMode;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Schema;
using platform::vz::SchemaMap;
using platform::vz::Value;
using platform::vz::ValueType;
using provider::core::logPrintf;

// The members of the API's instance record that a configuration key can
// name; a force-sent key that names none of them has no effect.
const std::set<std::string>& InstanceRecordMembers() {
  static const std::set<std::string> members = {
      "canIpForward", "deletionProtection", "description",      "disks",           "displayDevice",
      "guestAccelerators", "hostname",      "labels",           "machineType",     "metadata",
      "minCpuPlatform", "name",             "networkInterfaces", "resourcePolicies", "scheduling",
      "serviceAccounts", "shieldedVmConfig", "tags",            "zone"};
  return members;
}

// Counts null, false, 0, "", [] and {} as empty. It looks at the value itself only: an object
// holding nothing but empty members is not empty.
bool IsEmptyMember(const json& v) {
  return v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v == 0) ||
         (v.is_string() && v.get_ref<const std::string&>().empty()) ||
         ((v.is_array() || v.is_object()) && v.empty());
}

// A template disk's type in `initializeParams`, as the zone's disk type.
void RewriteDiskType(json& disk, const std::string& zone) {
  // For zone "z", "pd-ssd" becomes "zones/z/diskTypes/pd-ssd". A disk without initializeParams, or
  // without a type in it, is left as it is.
  auto params = disk.find("initializeParams");
  if (params == disk.end() || !params->is_object()) return;
  if (std::string type = core::memberText(*params, "diskType"); !type.empty())
    (*params)["diskType"] = Sprintf("zones/%s/diskTypes/%s", zone, type);
}

// The template's disks, each an object whose "boot", "type" and "source"
// have their types checked.
Result<json> TemplateDisks(const json& tpl) {
  TV_TRY(core::AnswerView record, core::AnswerView::Of("InstanceTemplate", tpl));
  TV_TRY(core::AnswerView props, record.Object("properties"));
  TV_TRY(std::vector<core::AnswerView> disks, props.Objects("disks"));
  json out = json::array();
  for (const core::AnswerView& disk : disks) {
    // The values are dropped on purpose; the calls are there to fail on a wrong type, so that
    // IsBoot and memberText can later read the plain JSON without reporting errors.
    TV_TRY_STATUS(disk.Bool("boot"));
    TV_TRY_STATUS(disk.Text("type"));
    TV_TRY_STATUS(disk.Text("source"));
    out.push_back(disk.Value());
  }
  return out;
}

// A missing "boot" means no boot disk. The contains test has to come first, since operator[] on a
// const json must not be given an absent key.
bool IsBoot(const json& disk) { return disk.contains("boot") && disk["boot"].is_boolean() && disk["boot"].get<bool>(); }

}  // namespace

// Visits a field before its nested block, down through all levels. The changed copy replaces the
// field's block pointer, so other holders of the old block see no change.
void recurseOnSchema(SchemaMap& schema, const std::function<void(Schema&)>& visit) {
  for (auto& [key, field] : schema) {
    visit(field);
    if (field.block) {
      // Blocks may be shared with other schemas: rewrite a copy.
      auto copy = std::make_shared<SchemaMap>(*field.block);
      recurseOnSchema(*copy, visit);
      field.block = std::move(copy);
    }
  }
}

// The order matters: the three keys lose their required flag first, because the recursion marks a
// field computed only if it is not required. The template reference is added last and stays
// required.
SchemaMap computeInstanceFromTemplateSchema(const SchemaMap& instance) {
  SchemaMap s = instance;
  for (const char* key : {"boot_disk", "machine_type", "network_interface"}) {
    s[key].required = false;
    s[key].optional = true;
  }
  // An explicitly empty list is told apart from a block left out.
  if (s["network_interface"].block) {
    // Copying the SchemaMap copies only the pointer to this block, which the instance resource
    // still uses, so the block is cloned before it is edited.
    auto nic = std::make_shared<SchemaMap>(*s["network_interface"].block);
    for (const char* key : {"alias_ip_range", "access_config"}) (*nic)[key].config_mode = ConfigMode::kAttr;
    s["network_interface"].block = std::move(nic);
  }
  for (const char* key : {"attached_disk", "guest_accelerator", "service_account", "scratch_disk"})
    s[key].config_mode = ConfigMode::kAttr;
  // The template supplies what the configuration leaves out.
  recurseOnSchema(s, [](Schema& field) {
    // A default left in place would look like a value for the field and hide what the template
    // supplies.
    field.default_value = nullptr;
    field.default_func = nullptr;
    if (!field.required) field.computed = true;
  });
  // The instance made from it names no template: the read never returns it.
  // The template by its name, path or link, in the instance's project.
  s["source_instance_template"] =
      platform::vz::String().Required().ForceNew().NeverRead().DiffSuppress(core::ReferenceForms{
          .form = core::ReferenceForm::kGlobal, .collection = "instanceTemplates", .resource_scope = true});
  return s;
}

std::shared_ptr<platform::vz::Resource> resourceComputeInstanceFromTemplate() {
  std::shared_ptr<platform::vz::Resource> instance = resourceComputeInstance();
  auto r = std::make_shared<platform::vz::Resource>(*instance);
  r->schema = computeInstanceFromTemplateSchema(instance->schema);
  // The instance's schema version, migration and upgraders describe its own older states, so this
  // resource starts at 0 without them.
  r->schema_version = 0;
  r->migrate_state = nullptr;
  r->state_upgraders.clear();
  r->create = resourceComputeInstanceFromTemplateCreate;
  // Its name goes in the insert's body, and in the paths of the requests after it.
  r->check_create = core::CreateCheckNaming(r->create, {{"name"}});
  return r;
}

// Returns the full list in the order boot, scratch, attached. The source is chosen for each group
// separately: with scratch_disk = [] and the other two left out, the result has the template's
// boot and attached disks and no scratch disk.
Result<json> adjustInstanceFromTemplateDisks(ResourceData& d, const core::Config& config, const json& tpl,
                                             const std::string& zone, const std::string& project) {
  json disks = json::array();
  TV_TRY(const json templateDisks, TemplateDisks(tpl));
  if (auto [v, ok] = d.GetOk("boot_disk"); ok) {
    TV_TRY(json boot, expandBootDisk(d, config, project));
    disks.push_back(std::move(boot));
  } else {
    for (const json& disk : templateDisks) {
      if (!IsBoot(disk)) continue;
      json boot = disk;
      // A template holds a bare disk name here, while the insert needs a path: "d" in project p
      // and zone z becomes "projects/p/zones/z/disks/d".
      if (std::string source = core::memberText(boot, "source"); !source.empty())
        boot["source"] = Sprintf("projects/%s/zones/%s/disks/%s", project, zone, source);
      RewriteDiskType(boot, zone);
      disks.push_back(std::move(boot));
      break;
    }
  }
  // A configured list, [] too, is the instance's; one left out is the template's.
  if (auto [v, given] = d.GetOkExists("scratch_disk"); given) {
    TV_TRY(json scratch, expandScratchDisks(d, config, project));
    for (json& s : scratch) disks.push_back(std::move(s));
  } else {
    for (const json& disk : templateDisks) {
      if (core::memberText(disk, "type") != "SCRATCH") continue;
      json scratch = disk;
      RewriteDiskType(scratch, zone);
      disks.push_back(std::move(scratch));
    }
  }
  const Value count = d.Get("attached_disk.#");
  const int attached = count.is_number_integer() ? count.get<int>() : 0;
  if (auto [v, given] = d.GetOkExists("attached_disk"); given) {
    for (int i = 0; i < attached; ++i) {
      TV_TRY(json disk, expandAttachedDisk(d.Get(Sprintf("attached_disk.%d", i)), d, config));
      disks.push_back(std::move(disk));
    }
  } else {
    for (const json& disk : templateDisks) {
      // The template's attached disks are those that neither group above takes.
      if (IsBoot(disk) || core::memberText(disk, "type") == "SCRATCH") continue;
      json other = disk;
      if (std::string source = core::memberText(other, "source"); !source.empty())
        other["source"] = Sprintf("zones/%s/disks/%s", zone, source);
      RewriteDiskType(other, zone);
      disks.push_back(std::move(other));
    }
  }
  return disks;
}

Status resourceComputeInstanceFromTemplateCreate(ResourceData& d, const Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config || !config->clientCompute || !config->clientComputeBeta) return Fail("the provider is not configured");
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string zone, core::getZone(d, *config));
  logPrintf("[DEBUG] Loading zone: %s", zone);
  Result<json> zoneRecord =
      config->clientCompute->Call(config->context, "zones.get", {.path = {{"project", project}, {"zone", zone}}});
  if (!zoneRecord) return Fail(Sprintf("Error loading zone '%s': %s", zone, zoneRecord.error()));
  // The name in the zone's record is preferred for the paths that follow; the configured zone
  // stands in if the record has none.
  std::string zoneName = core::memberText(*zoneRecord, "name");
  if (zoneName.empty()) zoneName = zone;

  TV_TRY(json inst, expandComputeInstance(project, d, *config));
  const std::string templateRef = d.Get("source_instance_template").is_string()
                                      ? d.Get("source_instance_template").get<std::string>()
                                      : std::string();
  TV_TRY(core::GlobalFieldValue tplRef,
         core::parseGlobalFieldValue("instanceTemplates", templateRef, "project", d, *config, false));
  TV_TRY(json tpl, config->clientComputeBeta->Call(
                       config->context, "instanceTemplates.get",
                       {.path = {{"project", tplRef.Project}, {"instanceTemplate", tplRef.Name}}}));
  // Overwrites the disks that expandComputeInstance made from the configuration alone.
  TV_TRY(inst["disks"], adjustInstanceFromTemplateDisks(d, *config, tpl, zoneName, project));
  // Without a configured block, whatever the expansion put under scheduling must go, or it would
  // override the template's. The template's own scheduling is copied in, or the member is dropped.
  if (auto [v, ok] = d.GetOk("scheduling"); !ok) {
    // The template is an object with an object of properties (TemplateDisks).
    const json& props = tpl.contains("properties") && tpl["properties"].is_object() ? tpl["properties"] : json::object();
    if (props.contains("scheduling")) {
      inst["scheduling"] = props["scheduling"];
    } else {
      inst.erase("scheduling");
    }
  }

  // What the template gives reaches the instance wherever the body is
  // empty, so only configured keys are sent with their empty values.
  std::set<std::string> forceSend;
  for (const auto& [key, field] : d.Fields()) {
    if (field.type == ValueType::kSet) continue;
    auto [v, exists] = d.GetOkExists(key);
    // A value not yet known cannot be sent as an explicit choice, so it is passed over like an
    // unset one.
    if (!exists || !d.NewValueKnown(key)) continue;
    // A list the record names in the plural: written as [], it is the
    // instance's none, which the template's would otherwise fill.
    std::string member = core::lowerCamel(key);
    if (key == "guest_accelerator" || key == "service_account") member += "s";
    // Configuration keys that are not record members drop out here: boot_disk becomes "bootDisk",
    // which is not in the set.
    if (!InstanceRecordMembers().contains(member)) continue;
    forceSend.insert(member);
    // The expansion may have left out an empty value. With can_ip_forward = false, "canIpForward"
    // is put back as false and survives the stripping below, so it wins over a true in the
    // template.
    if (!inst.contains(member)) inst[member] = platform::vz::ZeroValue(field.type);
  }
  // Only top-level members are stripped. erase returns the next iterator, so the loop must not
  // advance again after it.
  for (auto it = inst.begin(); it != inst.end();) {
    if (IsEmptyMember(*it) && !forceSend.contains(it.key()))
      it = inst.erase(it);
    else
      ++it;
  }

  logPrintf("[INFO] Requesting instance creation");
  Result<json> op = config->clientComputeBeta->Call(
      config->context, "instances.insert",
      {.path = {{"project", project}, {"zone", zoneName}},
       .query = {{"sourceInstanceTemplate", tplRef.RelativeLink()}},
       .body = inst});
  if (!op) return Fail(Sprintf("Error creating instance: %s", op.error()));
  // Set as soon as the insert is accepted and before the wait, so that a time-out still leaves the
  // instance tracked in state.
  d.SetId(Sprintf("projects/%s/zones/%s/instances/%s", project, zone, core::memberText(inst, "name")));
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  // Whole minutes, at least one: 90 s gives 1, and 30 s is cut to 0 and then raised to 1.
  const int minutes = std::max<int>(
      1, static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(d.Timeout("create")).count()));
  Status waited =
      core::computeOperationWaitTime(env, config->clientCompute->rest(), *op, project, "instance to create", minutes);
  if (!waited) {
    // Only an operation that finished with an error means no instance.
    core::ClearIdIfOperationFailed(d, waited.error());
    return waited;
  }
  // The read also fills the computed fields with what the template supplied.
  return resourceComputeInstanceRead(d, meta);
}

}  // namespace provider::instances

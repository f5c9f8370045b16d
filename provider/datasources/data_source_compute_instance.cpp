/*
 * Looks up one existing instance and copies its JSON answer into the state. The schema is derived
 * from the managed instance resource, and the read is attached to it. The read settles project,
 * zone and name, fetches the object, then stores it section by section; nested blocks are built
 * here or handed to the resource's own flatten helpers. Small JSON helpers turn absent or mistyped
 * members into neutral values, so the read can test a member's shape without first checking that
 * it exists. The id is set last, after the stores that can end the read with an error.
 */
#include "provider/datasources/data_source_compute_instance.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/api_clients.h"
#include "provider/datasources/datasource_common.h"
#include "provider/core/config.h"
#include "provider/core/datasource_helpers.h"
#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/disks/metadata.h"
#include "provider/instances/compute_instance_helpers.h"
#include "provider/instances/resource_compute_instance.h"

namespace provider::datasources {

namespace {

using nlohmann::json;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;

// A missing key, a null and a non-boolean such as the text "true" all give false.
bool InstanceBool(const json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// The result refers into obj, or to one shared null when the key is absent, so obj must outlive
// it. is_object() and is_array() are false on that null, which lets callers check presence and
// shape in one test.
const json& InstanceMember(const json& obj, std::string_view key) {
  static const json kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

// The numeric id in decimal, as the API writes it (text) or as a number.
std::string InstanceId(const json& id) {
  if (id.is_string()) return id.get<std::string>();
  // Unsigned goes first because is_number_integer() is also true for unsigned values; read as
  // int64, an id above 9223372036854775807 would come out negative.
  if (id.is_number_unsigned()) return std::to_string(id.get<std::uint64_t>());
  if (id.is_number_integer()) return std::to_string(id.get<std::int64_t>());
  return std::string();
}

}  // namespace

std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeInstance() {
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = core::datasourceSchemaFromResourceSchema(instances::resourceComputeInstance()->schema);
  // Must follow the assignment above, which replaces the whole map. These four fields locate the
  // instance, so a configuration has to be able to set them.
  core::addOptionalFieldsToSchema(r->schema, {"name", "self_link", "project", "zone"});
  r->read = dataSourceZentaraComputeInstanceRead;
  return r;
}

Status dataSourceZentaraComputeInstanceRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  if (!config->clientComputeBeta) return platform::Fail("the provider's compute client is not configured");
  // A self_link wins over the name, project and zone fields. The location it yields is the zone.
  TV_TRY(core::LocationalProperties at,
         core::GetZonalResourcePropertiesFromSelfLinkOrSchema(d, *config, "instances"));
  Result<json> got = config->clientComputeBeta->Call(
      config->context, "instances.get", {.path = {{"project", at.project}, {"zone", at.location}, {"instance", at.name}}});
  // For a 404 the handler clears the id and reports success, so a missing instance gives an empty
  // state; other failures come back as errors.
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("Instance %s", at.name));
  const json& inst = *got;

  json metadata = json::object();
  // The API's item list becomes a map: an item with key "k" and value "v" is stored as metadata.k
  // = "v".
  for (const auto& [k, v] : disks::flattenMetadataBeta(InstanceMember(inst, "metadata"))) metadata[k] = v;
  if (Status s = d.Set("metadata", metadata); !s)
    return platform::Fail(platform::Errorf("error setting metadata: %w", s.error()));
  (void)d.Set("can_ip_forward", InstanceBool(inst, "canIpForward"));
  (void)d.Set("machine_type", std::string(core::lastPathSegment(memberText(inst, "machineType"))));

  // Taken as a copy because it is swapped for an empty array when the answer holds no interface
  // list.
  json interfaces = InstanceMember(inst, "networkInterfaces");
  if (!interfaces.is_array()) interfaces = json::array();
  TV_TRY(instances::FlattenedNetworkInterfaces nics, instances::flattenNetworkInterfaces(d, *config, interfaces));
  TV_TRY_STATUS(d.Set("network_interface", nics.interfaces));
  d.SetConnInfo({{"type", "ssh"}, {"host", !nics.externalIP.empty() ? nics.externalIP : nics.internalIP}});

  if (const json& md = InstanceMember(inst, "metadata"); md.is_object())
    (void)d.Set("metadata_fingerprint", memberText(md, "fingerprint"));
  // Without a tags object both tag fields stay unset; a tags object without items stores an empty
  // list.
  if (const json& tags = InstanceMember(inst, "tags"); tags.is_object()) {
    (void)d.Set("tags_fingerprint", memberText(tags, "fingerprint"));
    json items = json::array();
    if (const json& it = InstanceMember(tags, "items"); it.is_array())
      for (const json& t : it)
        if (t.is_string()) items.push_back(t);
    (void)d.Set("tags", items);
  }
  json labels = InstanceMember(inst, "labels");
  TV_TRY_STATUS(d.Set("labels", labels.is_object() ? labels : json::object()));
  if (std::string fp = memberText(inst, "labelFingerprint"); !fp.empty()) (void)d.Set("label_fingerprint", fp);

  json scratch = json::array(), attached = json::array();
  if (const json& disks = InstanceMember(inst, "disks"); disks.is_array()) {
    for (const json& disk : disks) {
      if (!disk.is_object()) continue;
      // The boot flag is tested before the type, so a disk marked as boot is never listed as
      // scratch or attached.
      if (InstanceBool(disk, "boot")) {
        TV_TRY_STATUS(d.Set("boot_disk", instances::flattenBootDisk(d, disk, *config)));
      } else if (memberText(disk, "type") == "SCRATCH") {
        scratch.push_back({{"interface", memberText(disk, "interface")}});
      } else {
        // The instance is read through the beta API, so the disk link is rewritten:
        // compute/beta/projects/p/zones/z/disks/data becomes
        // compute/v1/projects/p/zones/z/disks/data.
        json block = {{"source", core::ConvertSelfLinkToV1(memberText(disk, "source"))},
                      {"device_name", memberText(disk, "deviceName")},
                      {"mode", memberText(disk, "mode")}};
        // The key fields are added just when the disk carries a key object. The key name is kept
        // as sent, with any version suffix.
        if (const json& key = InstanceMember(disk, "diskEncryptionKey"); key.is_object()) {
          block["disk_encryption_key_sha256"] = memberText(key, "sha256");
          block["kms_key_self_link"] = memberText(key, "kmsKeyName");
        }
        attached.push_back(std::move(block));
      }
    }
  }

  // Here and for scheduling, a missing or mistyped member is replaced by an empty value of the
  // shape the flatten helper takes.
  const json& accounts = InstanceMember(inst, "serviceAccounts");
  TV_TRY_STATUS(d.Set("service_account", instances::flattenServiceAccounts(accounts.is_array() ? accounts : json::array())));
  const json& scheduling = InstanceMember(inst, "scheduling");
  TV_TRY_STATUS(d.Set("scheduling", instances::flattenScheduling(scheduling.is_object() ? scheduling : json::object())));
  json accelerators = json::array();
  if (const json& list = InstanceMember(inst, "guestAccelerators"); list.is_array())
    for (const json& a : list)
      if (a.is_object())
        accelerators.push_back({{"count", a.value("acceleratorCount", json(0))}, {"type", memberText(a, "acceleratorType")}});
  TV_TRY_STATUS(d.Set("guest_accelerator", accelerators));
  TV_TRY_STATUS(d.Set("scratch_disk", scratch));
  // No shielded configuration gives an empty list; otherwise there is exactly one block, with
  // absent switches as false.
  json shielded = json::array();
  if (const json& s = InstanceMember(inst, "shieldedVmConfig"); s.is_object())
    shielded.push_back({{"enable_secure_boot", InstanceBool(s, "enableSecureBoot")},
                        {"enable_vtpm", InstanceBool(s, "enableVtpm")},
                        {"enable_integrity_monitoring", InstanceBool(s, "enableIntegrityMonitoring")}});
  TV_TRY_STATUS(d.Set("shielded_instance_config", shielded));
  // With no displayDevice object the field stays unset instead of becoming false.
  if (const json& display = InstanceMember(inst, "displayDevice"); display.is_object())
    TV_TRY_STATUS(d.Set("enable_display", InstanceBool(display, "enableDisplay")));

  // Zone and name come from the answer, not from the inputs. The zone arrives as a link, so
  // ".../projects/p/zones/z" is cut to "z".
  const std::string zone(core::lastPathSegment(memberText(inst, "zone")));
  const std::string name = memberText(inst, "name");
  (void)d.Set("attached_disk", attached);
  (void)d.Set("cpu_platform", memberText(inst, "cpuPlatform"));
  (void)d.Set("min_cpu_platform", memberText(inst, "minCpuPlatform"));
  (void)d.Set("deletion_protection", InstanceBool(inst, "deletionProtection"));
  (void)d.Set("self_link", core::ConvertSelfLinkToV1(memberText(inst, "selfLink")));
  (void)d.Set("instance_id", InstanceId(InstanceMember(inst, "id")));
  (void)d.Set("project", at.project);
  (void)d.Set("zone", zone);
  (void)d.Set("current_status", memberText(inst, "status"));
  (void)d.Set("name", name);
  d.SetId(Sprintf("projects/%s/zones/%s/instances/%s", at.project, zone, name));
  return platform::Ok();
}

}  // namespace provider::datasources

/*
 * Manages the attachment of one existing disk to one compute instance, which has no API object of
 * its own and is found in the instance's disk list. Create, read and delete first resolve the
 * instance from the resource data, then call the compute API. Create attaches, waits for the
 * operation and ends in the read, which stores the server's values. Delete looks the disk up in
 * the same way to learn its device name and then detaches it. The attachment's id joins the
 * instance's path and the disk's name.
 */
#include "provider/core/utils.h"
#include "provider/instances/resource_compute_attached_disk.h"

#include <algorithm>
#include <chrono>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/validation.h"
#include "provider/core/answer.h"
#include "provider/core/config.h"
#include "provider/core/create_check.h"
#include "provider/core/field_helpers.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/text.h"

namespace provider::instances {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

using provider::core::Text;

// Waits are whole minutes and never shorter than one, so a time-out under a
// minute still waits instead of failing at once.
int Minutes(const ResourceData& d, std::string_view op) {
  // The cast drops the fraction: 90 seconds gives 1, and 30 seconds gives 0, which the next line
  // raises to 1.
  const auto m = std::chrono::duration_cast<std::chrono::minutes>(d.Timeout(op)).count();
  return std::max<int>(1, static_cast<int>(m));
}

// Covers both a provider that holds no config and a config without a compute client, so callers
// can use clientCompute without checking it again.
Result<const core::Config*> ConfigOf(const Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config || !config->clientCompute) return Fail("the provider is not configured");
  return config;
}

// Create, read and delete all resolve the instance here, so they agree on the project, zone and
// name they address.
Result<core::ZonalFieldValue> ParseInstance(const ResourceData& d, const core::Config& config) {
  return core::parseZonalFieldValue("instances", Text(d, "instance"), "project", "zone", d, config, false);
}

// The disk's relative link. A regional disk keeps its own project and
// region; a zonal one given as a link keeps the project and zone the link
// names, a bare name lies in the instance's project and zone.
Result<std::string> DiskSource(const ResourceData& d, const core::Config& config,
                               const core::ZonalFieldValue& instance) {
  const std::string disk = Text(d, "disk");
  // Tested before the search for a slash, because a regional link such as
  // projects/q/regions/r1/disks/data contains slashes too and would otherwise go to the zonal
  // parser.
  if (disk.find("regions/") != std::string::npos) {
    TV_TRY(core::RegionalFieldValue v,
           core::parseRegionalFieldValue("disks", disk, "project", "region", "zone", d, config, false));
    return v.RelativeLink();
  }
  // For an instance in project p and zone z, the bare name "data" becomes
  // projects/p/zones/z/disks/data.
  if (disk.find('/') == std::string::npos)
    return Sprintf("projects/%s/zones/%s/disks/%s", instance.Project, instance.Zone, disk);
  TV_TRY(core::ZonalFieldValue v, core::parseZonalFieldValue("disks", disk, "project", "zone", d, config, false));
  return v.RelativeLink();
}

// Only the last segment of the disk goes into the id, so "data" and projects/p/zones/z/disks/data
// give the same one: projects/p/zones/z/instances/vm/data for instance vm.
std::string AttachmentId(const core::ZonalFieldValue& instance, const std::string& disk) {
  return Sprintf("projects/%s/zones/%s/instances/%s/%s", instance.Project, instance.Zone, instance.Name,
                 core::lastPathSegment(disk));
}

// Errors are returned as they come, since callers treat a missing instance differently: the read
// passes the error on for handling, the delete takes a 404 as done.
Result<json> GetInstance(const core::Config& config, const core::ZonalFieldValue& instance) {
  return config.clientCompute->Call(
      config.context, "instances.get",
      {.path = {{"project", instance.Project}, {"zone", instance.Zone}, {"instance", instance.Name}}});
}

// The first of the instance's disks whose source names the configured disk.
std::optional<json> FindAttached(const json& inst, const std::string& disk) {
  // An instance without a disk list is treated like one whose list lacks the disk.
  auto it = inst.find("disks");
  if (it == inst.end() || !it->is_array()) return std::nullopt;
  // The configured disk may be a name or a link, so it is cut down to its name before it is
  // compared with each source link.
  const std::string name(core::lastPathSegment(disk));
  for (const json& attached : *it)
    if (core::compareSelfLinkOrResourceName("", core::memberText(attached, "source"), name, nullptr)) return attached;
  return std::nullopt;
}

// The members of the instance that the read takes.
constexpr core::MemberCheck kAttachedDiskMembers[] = {
    {"selfLink", core::Want::kText},
    {"disks[].source", core::Want::kText},
    {"disks[].deviceName", core::Want::kText},
    {"disks[].mode", core::Want::kText},
};

// Waits in the instance's project, even when the disk belongs to another, because attaching and
// detaching are calls on the instance.
Status Wait(const core::Config& config, const json& op, const std::string& project, const std::string& activity,
            int minutes) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, config.clientCompute->rest(), op, project, activity, minutes);
}

}  // namespace

// Every attribute is ForceNew and no update is set, so a changed attachment is detached and
// attached anew. An attribute added without ForceNew would need an update function. The read
// stores relative paths for disk and instance, so the suppressors on them are needed to keep a
// configured name or full link from showing as a difference.
std::shared_ptr<platform::vz::Resource> resourceComputeAttachedDisk() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"disk", String().Required().ForceNew()
                   .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
      {"instance", String().Required().ForceNew()
                       .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
      {"project", String().Optional().Computed().ForceNew()},
      {"zone", String().Optional().Computed().ForceNew().DiffSuppress(core::CompareLocationForms())},
      {"device_name", String().Optional().Computed().ForceNew()},
      {"mode", String().Optional().ForceNew().Default("READ_WRITE")
                   .Validate(StringInSlice({"READ_ONLY", "READ_WRITE"}, false))},
  };
  r->create = resourceAttachedDiskCreate;
  r->check_create = resourceAttachedDiskCheckCreate;
  r->read = resourceAttachedDiskRead;
  r->delete_ = resourceAttachedDiskDelete;
  r->importer = resourceAttachedDiskImport;
  // These are the defaults behind d.Timeout; Minutes turns them into 5 for the waits.
  r->timeouts.create = std::chrono::minutes(5);
  r->timeouts.delete_ = std::chrono::minutes(5);
  return r;
}

// The create's attach is its first request: the plan reads the instance
// it goes to first, as the read that ends the create does.
Status resourceAttachedDiskCheckCreate(ResourceData& d, const Meta& meta) {
  return core::CreateCheck([&meta](ResourceData& d, const core::Config& config) -> Status {
    TV_TRY(core::ZonalFieldValue instance, ParseInstance(d, config));
    // Only success matters here: if the instance cannot be read, the check ends with that error
    // before the create runs.
    TV_TRY(json inst, GetInstance(config, instance));
    (void)inst;
    return resourceAttachedDiskCreate(d, meta);
  })(d, meta);
}

Status resourceAttachedDiskCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(core::ZonalFieldValue instance, ParseInstance(d, *config));
  TV_TRY(std::string source, DiskSource(d, *config, instance));
  json body = {{"source", source}, {"mode", Text(d, "mode")}};
  // An empty name is left out of the request, so the server picks one; the read then stores it in
  // this computed attribute.
  if (std::string device = Text(d, "device_name"); !device.empty()) body["deviceName"] = device;
  TV_TRY(json op, config->clientCompute->Call(
                      config->context, "instances.attachDisk",
                      {.path = {{"project", instance.Project}, {"zone", instance.Zone}, {"instance", instance.Name}},
                       .body = body}));
  // Set once the attach request is accepted and cleared again if the wait fails, so a failed
  // attach leaves no resource behind in state.
  d.SetId(AttachmentId(instance, Text(d, "disk")));
  if (Status waited = Wait(*config, op, instance.Project, "disk to attach", Minutes(d, "create")); !waited) {
    d.SetId("");
    return waited;
  }
  // Fills in the device name and the path forms. If the instance does not list the disk, this read
  // clears the id again.
  return resourceAttachedDiskRead(d, meta);
}

Status resourceAttachedDiskRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(core::ZonalFieldValue instance, ParseInstance(d, *config));
  (void)d.Set("project", instance.Project);
  (void)d.Set("zone", instance.Zone);
  Result<json> inst = GetInstance(*config, instance);
  if (!inst) return core::handleNotFoundError(inst.error(), d, Sprintf("AttachedDisk %q", d.Id()));
  TV_TRY(core::AnswerView record, core::AnswerView::Of("Instance", *inst));
  // The members used below are checked first, so an answer of the wrong shape ends the read before
  // it is taken to mean that the disk is not attached.
  TV_TRY_STATUS(record.Check(kAttachedDiskMembers));
  // Must come before "disk" is overwritten below, since the lookup goes by the configured value.
  std::optional<json> attached = FindAttached(*inst, Text(d, "disk"));
  if (!attached) {
    logPrintf("[WARN] Referenced disk wasn't found attached to this compute instance. Removing from state.");
    d.SetId("");
    return platform::Ok();
  }
  (void)d.Set("device_name", core::memberText(*attached, "deviceName"));
  (void)d.Set("mode", core::memberText(*attached, "mode"));
  // State keeps the path without host and API version, such as projects/p/zones/z/instances/vm,
  // which ParseInstance accepts on the next read.
  TV_TRY(std::string instancePath, core::getRelativePath(core::memberText(*inst, "selfLink")));
  (void)d.Set("instance", instancePath);
  TV_TRY(std::string diskPath, core::getRelativePath(core::memberText(*attached, "source")));
  (void)d.Set("disk", diskPath);
  return platform::Ok();
}

// Reads the instance first because detachDisk takes the device name, which only the instance's
// disk list gives reliably.
Status resourceAttachedDiskDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(core::ZonalFieldValue instance, ParseInstance(d, *config));
  Result<json> inst = GetInstance(*config, instance);
  if (!inst) {
    // An instance that is gone holds no disk: the attachment is gone with it.
    if (core::isZentaraApiErrorWithCode(inst.error(), 404)) return platform::Ok();
    return Fail(inst.error());
  }
  std::optional<json> attached = FindAttached(*inst, Text(d, "disk"));
  // A disk that is no longer listed is already detached, so the delete succeeds without a request
  // to detach it.
  if (!attached) return platform::Ok();
  TV_TRY(json op, config->clientCompute->Call(
                      config->context, "instances.detachDisk",
                      {.path = {{"project", instance.Project}, {"zone", instance.Zone}, {"instance", instance.Name}},
                       .query = {{"deviceName", core::memberText(*attached, "deviceName")}}}));
  return Wait(*config, op, instance.Project, Sprintf("Detaching disk from %s", instance.Name), Minutes(d, "delete"));
}

// Sends no request of its own: it fills project, zone, instance and disk from the id. Both
// "p/z/vm/data" and the long form end up as projects/p/zones/z/instances/vm/data, the form that
// AttachmentId builds, so imported and created attachments have matching ids.
Status resourceAttachedDiskImport(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY_STATUS(core::parseImportId(
      {"projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/instances/(?P<instance>[^/]+)/(?P<disk>[^/]+)",
       "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<instance>[^/]+)/(?P<disk>[^/]+)"},
      d, *config));
  TV_TRY(std::string id,
         core::replaceVars(d, config, "projects/{{project}}/zones/{{zone}}/instances/{{instance}}/{{disk}}"));
  d.SetId(id);
  return platform::Ok();
}

}  // namespace provider::instances

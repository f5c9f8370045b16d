/*
 * Manages a regional instance group manager through the Compute beta client. The schema function
 * wires the create, read, update, delete and import handlers; create and update turn configured
 * fields into JSON, send the request, wait for the returned operation and finish with a read that
 * refills the state. That read goes through getRegionalManager, which is also passed as a callback
 * to the stability wait. The fingerprint stored by a read is sent back in the next patch, so the
 * state has to be read before it can be updated.
 */
#include "provider/instances/resource_compute_region_instance_group_manager.h"

#include <chrono>
#include <string>

#include "platform/format.h"
#include "platform/vz/hash.h"
#include "platform/vz/resource_data.h"
#include "provider/core/create_check.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/instances/compute_instance_group_manager_helpers.h"

namespace provider::instances {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Value;
using provider::core::logPrintf;

namespace {

// Path parameters shared by the get, patch, resize and delete calls. Insert and setNamedPorts
// build their own, since the first has no manager in its path and the second names it under
// "instanceGroup".
platform::rest::CallArgs RegionInstanceGroupManagerArgs(const std::string& project, const std::string& region,
                                                        const std::string& name) {
  return {.path = {{"project", project}, {"region", region}, {"instanceGroupManager", name}}};
}

}  // namespace

// Returns nullopt for a missing or empty set, which lets create leave out distributionPolicy
// altogether. Both a bare name and a link end up in the same form: "us-east1-b" and
// "projects/p/zones/us-east1-b" each become {"zone": "zones/us-east1-b"}. Elements that are not
// strings are skipped.
std::optional<json> expandDistributionPolicy(const json& zones) {
  if (!zones.is_array() || zones.empty()) return std::nullopt;
  json list = json::array();
  for (const json& z : zones)
    if (z.is_string()) list.push_back({{"zone", "zones/" + std::string(core::lastPathSegment(z.get<std::string>()))}});
  return json{{"zones", std::move(list)}};
}

// Reverses expandDistributionPolicy: a zone of "projects/p/zones/us-east1-b" is stored as
// "us-east1-b". A policy that is null or has no zones array gives an empty array, so the caller
// can pass a missing member straight in.
json flattenDistributionPolicy(const json& policy) {
  json out = json::array();
  if (!policy.is_object()) return out;
  auto zones = policy.find("zones");
  if (zones == policy.end() || !zones->is_array()) return out;
  for (const json& z : *zones) out.push_back(core::lastPathSegment(core::memberText(z, "zone")));
  return out;
}

// Hashes only the last path segment, so that a zone written as a link and the same zone written as
// a bare name land on one set element. A value that is not a string hashes as empty text.
int hashZoneFromSelfLinkOrResourceName(const json& zone) {
  return platform::vz::HashString(core::lastPathSegment(zone.is_string() ? zone.get<std::string>() : std::string()));
}

// Fields without ForceNew need a matching HasChange branch in the update handler, or a change to
// them would never reach the API. The exception is wait_for_instances, which is not sent at all
// and only steers the end of a read.
std::shared_ptr<platform::vz::Resource> resourceComputeRegionInstanceGroupManager() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"base_instance_name", String().Required().ForceNew()},
      {"instance_template",
       String().Optional().Computed().Removed("This field has been replaced by `version.instance_template` in 3.0.0")},
      {"version", ListOf(instanceGroupManagerVersionBlock()).Required()},
      {"name", String().Required().ForceNew()},
      {"region", String().Required().ForceNew().DiffSuppress(core::CompareLocationForms())},
      {"description", String().Optional().ForceNew()},
      {"fingerprint", String().Computed()},
      {"instance_group", String().Computed()},
      {"named_port", SetOf(instanceGroupManagerNamedPortBlock()).Optional()},
      {"project", String().Optional().Computed().ForceNew()},
      {"self_link", String().Computed()},
      {"update_strategy", String().Optional().Computed().Removed("This field is removed.")},
      {"target_pools",
       SetOf(String().DiffSuppress(core::CompareReferenceForms())).Optional().SetHash(core::selfLinkRelativePathHash)},
      {"target_size", Int().Optional().Computed()},
      {"wait_for_instances", Bool().Optional().Default(false)},
      {"auto_healing_policies", ListOf(instanceGroupManagerAutoHealingBlock()).Optional().MaxItems(1)},
      {"distribution_policy_zones", SetOf(String().DiffSuppress(core::CompareLocationForms()))
                                        .Optional()
                                        .Computed()
                                        .ForceNew()
                                        .SetHash(hashZoneFromSelfLinkOrResourceName)},
      {"update_policy", ListOf(instanceGroupManagerUpdatePolicyBlock(true)).Optional().Computed().MaxItems(1)},
      {"stateful_disk", SetOf(instanceGroupManagerStatefulDiskBlock()).Optional()},
  };
  // Has to be assigned before check_create, which is built from this value.
  r->create = resourceComputeRegionInstanceGroupManagerCreate;
  // Its name goes in the insert's body, and in the paths of the requests after it.
  r->check_create = core::CreateCheckNaming(r->create, {{"name"}});
  r->read = resourceComputeRegionInstanceGroupManagerRead;
  r->update = resourceComputeRegionInstanceGroupManagerUpdate;
  r->customize_diff = statefulDiskDevicesDiff;
  r->delete_ = resourceComputeRegionInstanceGroupManagerDelete;
  r->importer = resourceRegionInstanceGroupManagerStateImporter;
  // The handlers look these limits up by key, as in igm::WaitMinutes(d, "create"), when they wait
  // for an operation.
  r->timeouts.create = std::chrono::minutes(5);
  r->timeouts.update = std::chrono::minutes(5);
  r->timeouts.delete_ = std::chrono::minutes(15);
  return r;
}

// Collects the whole configuration into one insert body. Optional text, lists and policies are
// added only when they hold something, while targetSize and updatePolicy always go.
Status resourceComputeRegionInstanceGroupManagerCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, igm::ConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(std::string region, core::getRegion(d, *config));
  const std::string name = core::Text(d, "name");
  json manager = {{"name", name}, {"baseInstanceName", core::Text(d, "base_instance_name")}};
  if (std::string description = core::Text(d, "description"); !description.empty())
    manager["description"] = description;
  // Sent without a check for zero, so a size of 0 goes to the API as a value instead of being
  // dropped.
  manager["targetSize"] = igm::IntOf(d.Get("target_size"));
  if (json ports = getNamedPortsBeta(d.Get("named_port")); !ports.empty()) manager["namedPorts"] = ports;
  if (auto pools = core::convertStringSet(d.Get("target_pools")); !pools.empty()) manager["targetPools"] = pools;
  if (json healing = expandAutoHealingPolicies(d.Get("auto_healing_policies")); !healing.empty())
    manager["autoHealingPolicies"] = healing;
  if (json versions = expandVersions(d.Get("version")); !versions.empty()) manager["versions"] = versions;
  manager["updatePolicy"] = expandUpdatePolicy(d.Get("update_policy"), true);
  if (auto zones = expandDistributionPolicy(d.Get("distribution_policy_zones"))) manager["distributionPolicy"] = *zones;
  if (auto stateful = expandStatefulPolicy(d.Get("stateful_disk"))) manager["statefulPolicy"] = *stateful;

  Result<json> op = config->clientComputeBeta->Call(
      config->context, "regionInstanceGroupManagers.insert",
      {.path = {{"project", project}, {"region", region}}, .body = manager});
  if (!op) return Fail(Sprintf("Error creating RegionInstanceGroupManager: %s", op.error()));
  // The id is set once the insert is accepted and before the wait, because the manager may exist
  // from here on. If the wait fails, ClearIdIfOperationFailed is given the error and works on an
  // id that is already there.
  d.SetId(Sprintf("projects/%s/regions/%s/instanceGroupManagers/%s", project, region, name));
  if (Status waited =
          igm::WaitOperation(*config, *op, project, "Creating InstanceGroupManager", igm::WaitMinutes(d, "create"));
      !waited) {
    core::ClearIdIfOperationFailed(d, waited.error());
    return waited;
  }
  // The read fills in the computed fields, such as fingerprint and self_link. It also makes create
  // wait for stable instances when wait_for_instances is true.
  return resourceComputeRegionInstanceGroupManagerRead(d, meta);
}

// Has three outcomes: an error, an empty optional when the manager is absent, or the manager's
// JSON object. Project, region and name are taken from d on each call, so the function needs no
// other context and can serve as the callback for waitForStableInstanceGroupManager.
Result<std::optional<json>> getRegionalManager(ResourceData& d, const core::Config& config) {
  TV_TRY(std::string project, core::getProject(d, config));
  TV_TRY(std::string region, core::getRegion(d, config));
  const std::string name = core::Text(d, "name");
  Result<json> manager = config.clientComputeBeta->Call(config.context, "regionInstanceGroupManagers.get",
                                                        RegionInstanceGroupManagerArgs(project, region, name));
  if (!manager) {
    // An error that handleNotFoundError turns into success counts as absence; one it returns goes
    // on to the caller.
    TV_TRY_STATUS(core::handleNotFoundError(manager.error(), d, Sprintf("Region Instance Manager %q", name)));
    return std::optional<json>();
  }
  // An answer that is not a JSON object is treated as no manager, and the id is cleared.
  if (!manager->is_object()) {
    d.SetId("");
    return std::optional<json>();
  }
  return std::optional<json>(std::move(*manager));
}

// Copies the API's answer into the state, field by field. An absent manager is not an error here:
// the id is emptied, which drops the resource from the state.
Status resourceComputeRegionInstanceGroupManagerRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, igm::ConfigOf(meta));
  TV_TRY(std::optional<json> found, getRegionalManager(d, *config));
  if (!found) {
    logPrintf("[WARN] Region Instance Group Manager %q not found, removing from state.", d.Id());
    d.SetId("");
    return platform::Ok();
  }
  TV_TRY(std::string project, core::getProject(d, *config));
  // Checked before the first Set, so an answer that is refused leaves the stored fields as they
  // were.
  TV_TRY_STATUS(igm::CheckManagerAnswer(*found, true));
  const json& m = *found;
  (void)d.Set("base_instance_name", core::memberText(m, "baseInstanceName"));
  (void)d.Set("name", core::memberText(m, "name"));
  (void)d.Set("region", core::lastPathSegment(core::memberText(m, "region")));
  (void)d.Set("description", core::memberText(m, "description"));
  (void)d.Set("project", project);
  (void)d.Set("target_size", igm::IntOf(m.value("targetSize", json())));
  // From here on a failed Set ends the read, whereas the results of the plain fields above are
  // ignored. A member missing from the answer reaches its converter as a null json.
  TV_TRY_STATUS(igm::SetOrFail(d, "target_pools", igm::LinksV1(m.value("targetPools", json()))));
  TV_TRY_STATUS(igm::SetOrFail(d, "named_port", flattenNamedPortsBeta(m.value("namedPorts", json()))));
  // Update reads this value back from the state and puts it in its patch.
  TV_TRY_STATUS(igm::SetOrFail(d, "fingerprint", core::memberText(m, "fingerprint")));
  TV_TRY_STATUS(igm::SetOrFail(d, "instance_group", core::ConvertSelfLinkToV1(core::memberText(m, "instanceGroup"))));
  TV_TRY_STATUS(d.Set("distribution_policy_zones", flattenDistributionPolicy(m.value("distributionPolicy", json()))));
  TV_TRY_STATUS(igm::SetOrFail(d, "self_link", core::ConvertSelfLinkToV1(core::memberText(m, "selfLink"))));
  TV_TRY_STATUS(
      igm::SetOrFail(d, "auto_healing_policies", flattenAutoHealingPolicies(m.value("autoHealingPolicies", json()))));
  TV_TRY_STATUS(d.Set("version", flattenVersions(m.value("versions", json()))));
  TV_TRY_STATUS(igm::SetOrFail(d, "update_policy", flattenUpdatePolicy(m.value("updatePolicy", json()), true)));
  TV_TRY_STATUS(igm::SetOrFail(d, "stateful_disk", flattenStatefulPolicy(m.value("statefulPolicy", json()))));
  // Comes last so that the state is already filled when the wait starts. With the flag true this
  // applies to every read, including those that end a create or an update.
  if (d.Get("wait_for_instances") == true) return waitForStableInstanceGroupManager(getRegionalManager, d, *config);
  return platform::Ok();
}

// Sends up to three requests in a fixed order, each waited for before the next: one patch for the
// changed fields it covers, then the named ports, then the size. A failure returns at once and
// skips the later steps and the final read.
Status resourceComputeRegionInstanceGroupManagerUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, igm::ConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(std::string region, core::getRegion(d, *config));
  const std::string name = core::Text(d, "name");

  // The patch is never empty because it starts with the fingerprint, so the changed flag decides
  // whether it is sent.
  json patch = {{"fingerprint", core::Text(d, "fingerprint")}};
  bool changed = false;
  // A changed list goes also when emptied, so that emptying it clears it.
  if (d.HasChange("target_pools")) {
    patch["targetPools"] = core::convertStringSet(d.Get("target_pools"));
    changed = true;
  }
  if (d.HasChange("auto_healing_policies")) {
    patch["autoHealingPolicies"] = expandAutoHealingPolicies(d.Get("auto_healing_policies"));
    changed = true;
  }
  if (d.HasChange("version")) {
    patch["versions"] = expandVersions(d.Get("version"));
    changed = true;
  }
  if (d.HasChange("update_policy")) {
    patch["updatePolicy"] = expandUpdatePolicy(d.Get("update_policy"), true);
    changed = true;
  }
  if (d.HasChange("stateful_disk")) {
    // With no stateful disks left, expandStatefulPolicy gives nullopt, and an empty object is sent
    // in its place. Leaving the key out, as create does, would not tell the API that the policy
    // was emptied.
    patch["statefulPolicy"] = expandStatefulPolicy(d.Get("stateful_disk")).value_or(json::object());
    changed = true;
  }
  if (changed) {
    auto args = RegionInstanceGroupManagerArgs(project, region, name);
    args.body = patch;
    Result<json> op = config->clientComputeBeta->Call(config->context, "regionInstanceGroupManagers.patch", args);
    if (!op) return Fail(Sprintf("Error updating region managed group instances: %s", op.error()));
    TV_TRY_STATUS(igm::WaitOperation(*config, *op, project, "Updating region managed group instances",
                                     igm::WaitMinutes(d, "update")));
  }

  // Named ports are set on the instance group, not on the manager, so they need a call of their
  // own. The group is addressed by the manager's name.
  if (d.HasChange("named_port")) {
    // In partial mode a field is marked with SetPartial only after its operation has finished. If
    // the ports succeed and the resize then fails, named_port is marked and target_size is not.
    d.Partial(true);
    Result<json> op = config->clientComputeBeta->Call(
        config->context, "regionInstanceGroups.setNamedPorts",
        {.path = {{"project", project}, {"region", region}, {"instanceGroup", name}},
         .body = json{{"namedPorts", getNamedPortsBeta(d.Get("named_port"))}}});
    if (!op) return Fail(Sprintf("Error updating RegionInstanceGroupManager: %s", op.error()));
    TV_TRY_STATUS(igm::WaitOperation(*config, *op, project, "Updating RegionInstanceGroupManager",
                                     igm::WaitMinutes(d, "update")));
    d.SetPartial("named_port");
  }

  if (d.HasChange("target_size")) {
    d.Partial(true);
    auto args = RegionInstanceGroupManagerArgs(project, region, name);
    // The new size travels as a query parameter in text form, so a target_size of 3 becomes
    // size=3, and the request has no body.
    args.query = {{"size", std::to_string(igm::IntOf(d.Get("target_size")))}};
    Result<json> op = config->clientComputeBeta->Call(config->context, "regionInstanceGroupManagers.resize", args);
    if (!op) return Fail(Sprintf("Error resizing RegionInstanceGroupManager: %s", op.error()));
    TV_TRY_STATUS(igm::WaitOperation(*config, *op, project, "Resizing RegionInstanceGroupManager",
                                     igm::WaitMinutes(d, "update")));
    d.SetPartial("target_size");
  }

  // Reached only when every step that was needed has succeeded; an early return after
  // Partial(true) leaves partial mode on.
  d.Partial(false);
  return resourceComputeRegionInstanceGroupManagerRead(d, meta);
}

// Empties the id only when the manager is known to be gone, either by a 404 or by a finished
// delete operation. On any other error the id stays, so the resource remains in the state and the
// delete can be run again.
Status resourceComputeRegionInstanceGroupManagerDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, igm::ConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(std::string region, core::getRegion(d, *config));
  const std::string name = core::Text(d, "name");
  Result<json> op = config->clientComputeBeta->Call(config->context, "regionInstanceGroupManagers.delete",
                                                    RegionInstanceGroupManagerArgs(project, region, name));
  if (!op) {
    // A manager that is not there is deleted.
    if (core::isZentaraApiErrorWithCode(op.error(), 404)) {
      logPrintf("[WARN] Region Instance Group Manager %q is already gone", name);
      d.SetId("");
      return platform::Ok();
    }
    return Fail(Sprintf("Error deleting region instance group manager: %s", op.error()));
  }
  if (Status waited = igm::WaitOperation(*config, *op, project, "Deleting RegionInstanceGroupManager",
                                         igm::WaitMinutes(d, "delete"));
      !waited)
    return Fail(Sprintf("Error waiting for delete to complete: %s", waited.error()));
  d.SetId("");
  return platform::Ok();
}

// Sets only what a later read needs to find the manager, and does not call the API for it here.
// The read never sets wait_for_instances, so it is given its default of false at this point.
Status resourceRegionInstanceGroupManagerStateImporter(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, igm::ConfigOf(meta));
  (void)d.Set("wait_for_instances", false);
  // The patterns go from the full path to the bare name. For example, "my-project/us-east1/web"
  // yields project, region and name, while "us-east1/web" yields only region and name.
  TV_TRY_STATUS(core::parseImportId(
      {"projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/instanceGroupManagers/(?P<name>[^/]+)",
       "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)", "(?P<region>[^/]+)/(?P<name>[^/]+)",
       "(?P<name>[^/]+)"},
      d, *config));
  // Rebuilds the id from the parsed fields, so that each accepted import form ends in the same
  // full path that create sets.
  Result<std::string> id =
      core::replaceVars(d, config, "projects/{{project}}/regions/{{region}}/instanceGroupManagers/{{name}}");
  if (!id) return Fail(Sprintf("Error constructing id: %s", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

}  // namespace provider::instances

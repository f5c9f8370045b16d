/*
 * Manages a group whose instances are made from templates, through the beta compute client. Create
 * sends one insert and update up to three requests, each answered by an operation that is waited
 * for before going on; both end in the read. The read fetches the manager through `getManager`,
 * which also serves as the poll when the configuration asks to wait for stable instances. Delete
 * repeats a failing call and then keeps waiting as long as the group shrinks. The id is set before
 * the create's wait and cleared when the manager is gone.
 */
#include "provider/instances/resource_compute_instance_group_manager.h"

#include <chrono>
#include <string>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/validation.h"
#include "provider/core/create_check.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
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

// The delete call is repeated this many times, two seconds apart, while it
// fails with anything but "not found".
constexpr int kDeleteRetries = 20;

// Path for the get, patch, resize and delete; the callers add a body or query where they need one.
// The insert builds its own, which carries no manager name.
platform::rest::CallArgs InstanceGroupManagerArgs(const std::string& project, const std::string& zone,
                                                  const std::string& name) {
  return {.path = {{"project", project}, {"zone", zone}, {"instanceGroupManager", name}}};
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceComputeInstanceGroupManager() {
  using namespace platform::vz;
  // The update covers the settable fields without ForceNew, apart from `wait_for_instances`, which
  // is not sent to the service: the read looks at it to decide whether to wait. The two Removed
  // fields stay in the schema so that a configuration still using them gets a message naming the
  // replacement.
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"base_instance_name", String().Required().ForceNew()},
      {"version", ListOf(instanceGroupManagerVersionBlock()).Required()},
      {"name", String().Required().ForceNew()},
      {"zone", String().Optional().Computed().ForceNew().DiffSuppress(core::CompareLocationForms())},
      {"description", String().Optional().ForceNew()},
      {"fingerprint", String().Computed()},
      {"instance_group", String().Computed()},
      {"named_port", SetOf(instanceGroupManagerNamedPortBlock()).Optional()},
      {"project", String().Optional().Computed().ForceNew()},
      {"self_link", String().Computed()},
      {"target_pools",
       SetOf(String().DiffSuppress(core::CompareReferenceForms())).Optional().SetHash(core::selfLinkRelativePathHash)},
      {"target_size", Int().Optional().Computed()},
      {"auto_healing_policies", ListOf(instanceGroupManagerAutoHealingBlock()).Optional().MaxItems(1)},
      {"update_policy", ListOf(instanceGroupManagerUpdatePolicyBlock(false)).Optional().Computed().MaxItems(1)},
      {"stateful_disk", SetOf(instanceGroupManagerStatefulDiskBlock()).Optional()},
      {"wait_for_instances", Bool().Optional().Default(false)},
      {"instance_template",
       String().Optional().Computed().Removed("This field has been replaced by `version.instance_template`")},
      {"update_strategy", String().Optional().Computed().Removed("This field has been replaced by `update_policy`")},
  };
  r->create = resourceComputeInstanceGroupManagerCreate;
  // Its name goes in the insert's body, and in the paths of the requests after it.
  r->check_create = core::CreateCheckNaming(r->create, {{"name"}});
  r->read = resourceComputeInstanceGroupManagerRead;
  r->update = resourceComputeInstanceGroupManagerUpdate;
  r->customize_diff = statefulDiskDevicesDiff;
  r->delete_ = resourceComputeInstanceGroupManagerDelete;
  r->importer = resourceInstanceGroupManagerStateImporter;
  // The waits look these up by name through igm::WaitMinutes. The delete's fifteen minutes bound a
  // single wait, and one delete may wait several times.
  r->timeouts.create = std::chrono::minutes(5);
  r->timeouts.update = std::chrono::minutes(5);
  r->timeouts.delete_ = std::chrono::minutes(15);
  return r;
}

Status resourceComputeInstanceGroupManagerCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, igm::ConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(std::string zone, core::getZone(d, *config));
  const std::string name = core::Text(d, "name");
  json manager = {{"name", name}, {"baseInstanceName", core::Text(d, "base_instance_name")}};
  if (std::string description = core::Text(d, "description"); !description.empty())
    manager["description"] = description;
  // Sent unconditionally, zero included, while the lists below go in only when they hold
  // something.
  manager["targetSize"] = igm::IntOf(d.Get("target_size"));
  if (json ports = getNamedPortsBeta(d.Get("named_port")); !ports.empty()) manager["namedPorts"] = ports;
  if (auto pools = core::convertStringSet(d.Get("target_pools")); !pools.empty()) manager["targetPools"] = pools;
  if (json healing = expandAutoHealingPolicies(d.Get("auto_healing_policies")); !healing.empty())
    manager["autoHealingPolicies"] = healing;
  if (json versions = expandVersions(d.Get("version")); !versions.empty()) manager["versions"] = versions;
  // The same false is passed where the schema block is built, in the update and in the read; keep
  // them alike.
  manager["updatePolicy"] = expandUpdatePolicy(d.Get("update_policy"), false);
  if (auto stateful = expandStatefulPolicy(d.Get("stateful_disk"))) manager["statefulPolicy"] = *stateful;

  logPrintf("[DEBUG] InstanceGroupManager insert request: %#v", manager);
  Result<json> op = config->clientComputeBeta->Call(
      config->context, "instanceGroupManagers.insert",
      {.path = {{"project", project}, {"zone", zone}}, .body = manager});
  if (!op) return Fail(Sprintf("Error creating InstanceGroupManager: %s", op.error()));
  // Set before the wait, so that a wait that times out leaves an id to find the manager by; an
  // operation that failed clears it.
  d.SetId(Sprintf("projects/%s/zones/%s/instanceGroupManagers/%s", project, zone, name));
  if (Status waited =
          igm::WaitOperation(*config, *op, project, "Creating InstanceGroupManager", igm::WaitMinutes(d, "create"));
      !waited) {
    core::ClearIdIfOperationFailed(d, waited.error());
    return waited;
  }
  return resourceComputeInstanceGroupManagerRead(d, meta);
}

// Has three outcomes: the manager, an empty optional when it is gone, or an error.
// waitForStableInstanceGroupManager takes this function as its way to fetch the manager, so its
// signature has to suit that caller too.
Result<std::optional<json>> getManager(ResourceData& d, const core::Config& config) {
  TV_TRY(std::string project, core::getProject(d, config));
  // Without a zone the request would name none: stop here as create does.
  TV_TRY(std::string zone, core::getZone(d, config));
  const std::string name = core::Text(d, "name");
  Result<json> manager = config.clientComputeBeta->Call(config.context, "instanceGroupManagers.get",
                                                        InstanceGroupManagerArgs(project, zone, name));
  if (!manager) {
    // Errors other than "not found" come back from handleNotFoundError and are returned here;
    // reaching the next line means the manager is not there.
    TV_TRY_STATUS(core::handleNotFoundError(manager.error(), d, Sprintf("Instance Group Manager %q", name)));
    return std::optional<json>();
  }
  // An answer that is not an object, such as null, is treated as a manager that is gone.
  if (!manager->is_object()) {
    logPrintf("[WARN] Removing Instance Group Manager %q because it's gone", name);
    d.SetId("");
    return std::optional<json>();
  }
  return std::optional<json>(std::move(*manager));
}

Status resourceComputeInstanceGroupManagerRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, igm::ConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(std::optional<json> found, getManager(d, *config));
  if (!found) {
    logPrintf("[WARN] Instance Group Manager %q not found, removing from state.", d.Id());
    d.SetId("");
    return platform::Ok();
  }
  // Checked before the first field is set, so that an answer refused here leaves the state as it
  // was.
  TV_TRY_STATUS(igm::CheckManagerAnswer(*found, false));
  const json& m = *found;
  (void)d.Set("base_instance_name", core::memberText(m, "baseInstanceName"));
  (void)d.Set("name", core::memberText(m, "name"));
  (void)d.Set("zone", core::lastPathSegment(core::memberText(m, "zone")));
  (void)d.Set("description", core::memberText(m, "description"));
  (void)d.Set("project", project);
  (void)d.Set("target_size", igm::IntOf(m.value("targetSize", json())));
  // The manager is fetched through the beta client, so its links are turned into v1 form before
  // being stored; the state then keeps one form of link.
  TV_TRY_STATUS(igm::SetOrFail(d, "target_pools", igm::LinksV1(m.value("targetPools", json()))));
  TV_TRY_STATUS(igm::SetOrFail(d, "named_port", flattenNamedPortsBeta(m.value("namedPorts", json()))));
  TV_TRY_STATUS(igm::SetOrFail(d, "stateful_disk", flattenStatefulPolicy(m.value("statefulPolicy", json()))));
  (void)d.Set("fingerprint", core::memberText(m, "fingerprint"));
  (void)d.Set("instance_group", core::ConvertSelfLinkToV1(core::memberText(m, "instanceGroup")));
  (void)d.Set("self_link", core::ConvertSelfLinkToV1(core::memberText(m, "selfLink")));
  TV_TRY_STATUS(
      igm::SetOrFail(d, "auto_healing_policies", flattenAutoHealingPolicies(m.value("autoHealingPolicies", json()))));
  TV_TRY_STATUS(d.Set("version", flattenVersions(m.value("versions", json()))));
  TV_TRY_STATUS(igm::SetOrFail(d, "update_policy", flattenUpdatePolicy(m.value("updatePolicy", json()), false)));
  // Comes last, when the fields are already set. As create and update end in this function they
  // wait here too, and so does a plain refresh.
  if (d.Get("wait_for_instances") == true) return waitForStableInstanceGroupManager(getManager, d, *config);
  return platform::Ok();
}

// Sends up to three requests in this order: one patch for five fields, then the named ports, then
// the size. An operation must end before the next request starts, so a failure leaves the later
// changes unsent.
Status resourceComputeInstanceGroupManagerUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, igm::ConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(std::string zone, core::getZone(d, *config));
  const std::string name = core::Text(d, "name");

  json patch = {{"fingerprint", core::Text(d, "fingerprint")}};
  // The patch always holds the fingerprint and so is never empty; this flag tells whether there is
  // something to send. With the size alone changed, the patch is skipped.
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
    patch["updatePolicy"] = expandUpdatePolicy(d.Get("update_policy"), false);
    changed = true;
  }
  if (d.HasChange("stateful_disk")) {
    // An emptied set may expand to nothing; {} is sent then, so the patch still names the member.
    patch["statefulPolicy"] = expandStatefulPolicy(d.Get("stateful_disk")).value_or(json::object());
    changed = true;
  }
  if (changed) {
    Result<json> op = config->clientComputeBeta->Call(config->context, "instanceGroupManagers.patch", [&] {
      auto args = InstanceGroupManagerArgs(project, zone, name);
      args.body = patch;
      return args;
    }());
    if (!op) return Fail(Sprintf("Error updating managed group instances: %s", op.error()));
    TV_TRY_STATUS(
        igm::WaitOperation(*config, *op, project, "Updating managed group instances", igm::WaitMinutes(d, "update")));
  }

  // Named ports belong to the instance group, not to the manager, so this request goes to
  // instanceGroups. The group is addressed by the manager's name, as the two share it.
  if (d.HasChange("named_port")) {
    d.Partial(true);
    Result<json> op = config->clientComputeBeta->Call(
        config->context, "instanceGroups.setNamedPorts",
        {.path = {{"project", project}, {"zone", zone}, {"instanceGroup", name}},
         .body = json{{"namedPorts", getNamedPortsBeta(d.Get("named_port"))}}});
    if (!op) return Fail(Sprintf("Error updating InstanceGroupManager: %s", op.error()));
    TV_TRY_STATUS(
        igm::WaitOperation(*config, *op, project, "Updating InstanceGroupManager", igm::WaitMinutes(d, "update")));
    d.SetPartial("named_port");
  }

  if (d.HasChange("target_size")) {
    d.Partial(true);
    auto args = InstanceGroupManagerArgs(project, zone, name);
    // The new size travels in the query, not in a body: a target of 3 is sent as size=3.
    args.query = {{"size", std::to_string(igm::IntOf(d.Get("target_size")))}};
    Result<json> op = config->clientComputeBeta->Call(config->context, "instanceGroupManagers.resize", args);
    if (!op) return Fail(Sprintf("Error updating InstanceGroupManager: %s", op.error()));
    TV_TRY_STATUS(
        igm::WaitOperation(*config, *op, project, "Updating InstanceGroupManager", igm::WaitMinutes(d, "update")));
    d.SetPartial("target_size");
  }

  // Partial mode may have been turned on above; it has to be off before the read, so that the
  // state is saved in full.
  d.Partial(false);
  return resourceComputeInstanceGroupManagerRead(d, meta);
}

Status resourceComputeInstanceGroupManagerDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, igm::ConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(std::string zone, core::getZone(d, *config));
  const std::string name = core::Text(d, "name");
  core::OperationEnv env = core::RequestOperationEnvFor(*config);

  Result<json> op = config->clientComputeBeta->Call(config->context, "instanceGroupManagers.delete",
                                                    InstanceGroupManagerArgs(project, zone, name));
  // The first call is made above, so twenty retries make 21 calls at most, with 40 seconds of
  // sleep in all. `retry` is 1 after the first failure and 21 after the last, where the test
  // against kDeleteRetries ends the loop. A 404 on a later attempt counts as deleted as well.
  for (int retry = 1; !op; ++retry) {
    // A manager that is not there is deleted.
    if (core::isZentaraApiErrorWithCode(op.error(), 404)) {
      logPrintf("[WARN] Instance Group Manager %q is already gone", name);
      d.SetId("");
      return platform::Ok();
    }
    if (retry > kDeleteRetries) return Fail(Sprintf("Error deleting instance group manager: %s", op.error()));
    env.clock->Sleep(std::chrono::seconds(2));
    op = config->clientComputeBeta->Call(config->context, "instanceGroupManagers.delete",
                                         InstanceGroupManagerArgs(project, zone, name));
  }

  // The starting point for the shrink test is the size in the state, not one fetched now.
  std::int64_t currentSize = igm::IntOf(d.Get("target_size"));
  Status waited =
      igm::WaitOperation(*config, *op, project, "Deleting InstanceGroupManager", igm::WaitMinutes(d, "delete"));
  // With a size of 10 and a first timeout at 6 instances, 6 < 10 lets it wait again; a second
  // timeout still at 6 ends in the error. The size has to fall each round and a wait failing at 0
  // is final, so the loop ends.
  while (!waited) {
    // Nothing left to shrink: the failure stands.
    if (currentSize <= 0) return waited;
    // Timeouts are recognised by the word in the message, so changing the wait's wording would
    // turn off the repeated waiting. Other failures are returned at once.
    if (waited.error().Message().find("timeout") == std::string::npos) return waited;
    Result<json> group = config->clientComputeBeta->Call(
        config->context, "instanceGroups.get",
        {.path = {{"project", project}, {"zone", zone}, {"instanceGroup", name}}});
    if (!group) return Fail(Sprintf("Error getting instance group size: %s", group.error()));
    const std::int64_t size = igm::IntOf(group->value("size", json()));
    if (size >= currentSize) return Fail("Error, instance group isn't shrinking during delete");
    logPrintf("[INFO] timeout occurred, but instance group is shrinking (%d < %d)", size, currentSize);
    currentSize = size;
    // Waits on the same delete operation again, with a fresh time limit; no second delete is sent.
    waited = igm::WaitOperation(*config, *op, project, "Deleting InstanceGroupManager", igm::WaitMinutes(d, "delete"));
  }
  d.SetId("");
  return platform::Ok();
}

Status resourceInstanceGroupManagerStateImporter(ResourceData& d, const Meta& meta) {
  // The read does not set `wait_for_instances`, so the import gives it the schema's default. The
  // read that follows an import then does not wait for stable instances.
  TV_TRY(const core::Config* config, igm::ConfigOf(meta));
  (void)d.Set("wait_for_instances", false);
  // Two segments mean project/name here, unlike the instance group's import, where they mean
  // zone/name. `p/m` leaves the zone to the provider's settings, and a bare `m` the project too.
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/instanceGroupManagers/(?P<name>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<name>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"},
                                    d, *config));
  Result<std::string> id =
      core::replaceVars(d, config, "projects/{{project}}/zones/{{zone}}/instanceGroupManagers/{{name}}");
  if (!id) return Fail(Sprintf("Error constructing id: %s", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

}  // namespace provider::instances

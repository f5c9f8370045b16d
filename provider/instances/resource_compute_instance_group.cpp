/*
 * Creates, reads, updates, deletes and imports a group of existing instances through the compute
 * client. The first four turn meta into a config and the resource data into project, zone and
 * name, then send their requests for that group. A request that changes something answers with an
 * operation, which is waited for before the next one goes out. Members are not part of the insert
 * but are added by a second request. Create and update finish by running the read, which rebuilds
 * the state from the group and its paged member list.
 */
#include "provider/instances/resource_compute_instance_group.h"

#include <chrono>

#include "platform/format.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource_data.h"
#include "provider/core/create_check.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"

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

// Every wait of a group is bounded by four minutes.
constexpr int kGroupWaitMinutes = 4;

// Refuses when meta holds no config or the compute client was not set up, so the callers can use
// `config->clientCompute` without checking it again.
Result<const core::Config*> InstanceGroupConfigOf(const Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config || !config->clientCompute) return Fail("the provider is not configured");
  return config;
}

using provider::core::Text;

// Where a group lives: project, zone and name.
struct GroupRef {
  std::string project, zone, name;
  platform::rest::Params Path() const {
    return {{"project", project}, {"zone", zone}, {"instanceGroup", name}};
  }
};

Result<GroupRef> RefOf(const ResourceData& d, const core::Config& config) {
  TV_TRY(std::string project, core::getProject(d, config));
  TV_TRY(std::string zone, core::getZone(d, config));
  return GroupRef{std::move(project), std::move(zone), Text(d, "name")};
}

// Blocks until the operation ends or the time runs out. It leaves the resource id alone: whether a
// failure should drop the id is for the caller to decide.
Status InstanceGroupWait(const core::Config& config, const json& op, const std::string& project, const std::string& activity) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, config.clientCompute->rest(), op, project, activity, kGroupWaitMinutes);
}

// The get and the delete pass no body. For a changing request the returned json is the operation,
// so success here means accepted, not done.
Result<json> Call(const core::Config& config, std::string_view method, const GroupRef& g,
                  std::optional<json> body = std::nullopt) {
  return config.clientCompute->Call(config.context, method, {.path = g.Path(), .body = std::move(body)});
}

json MemberChange(const std::vector<std::string>& links) { return {{"instances", getInstanceReferences(links)}}; }

}  // namespace

// Anything but an array gives an empty list, so an update that drops the last port still sends
// `namedPorts` as [].
json getNamedPorts(const Value& blocks) {
  json out = json::array();
  if (!blocks.is_array()) return out;
  for (const Value& b : blocks) {
    if (!b.is_object()) continue;
    json port = json::object();
    // An empty name and a zero port count as not set and are left out: {name: "http", port: 0}
    // becomes {name: "http"}. A block with neither still adds an empty record.
    if (auto n = b.find("name"); n != b.end() && n->is_string() && !n->get<std::string>().empty()) port["name"] = *n;
    if (auto p = b.find("port"); p != b.end() && p->is_number_integer() && p->get<std::int64_t>() != 0)
      port["port"] = *p;
    out.push_back(std::move(port));
  }
  return out;
}

// Reverse of getNamedPorts, except that absent members come back as values: a record {} becomes
// {name: "", port: 0}. The read below does not use it; it takes its ports from an AnswerView.
Value flattenNamedPorts(const json& namedPorts) {
  Value out = Value::array();
  if (!namedPorts.is_array()) return out;
  for (const json& p : namedPorts) {
    if (!p.is_object()) continue;
    const json& name = p.contains("name") ? p["name"] : json();
    const auto port = p.contains("port") ? core::WholeNumber(p["port"]) : std::nullopt;
    out.push_back({{"name", name.is_string() ? name.get<std::string>() : std::string()},
                   {"port", port.value_or(0)}});
  }
  return out;
}

bool validInstanceURLs(const std::vector<std::string>& links) {
  for (const std::string& l : links)
    if (!l.starts_with("https://")) return false;
  return true;
}

json getInstanceReferences(const std::vector<std::string>& links) {
  json out = json::array();
  for (const std::string& l : links) out.push_back({{"instance", l}});
  return out;
}

// Members are written as links; the create would refuse any other form
// after making the group, so the plan refuses it first.
platform::Status InstanceGroupMembersDiff(platform::vz::ResourceDiff& d, const platform::vz::Meta&) {
  // Looks at the configuration as written. With no `instances` there, the field is computed and
  // there is nothing to refuse.
  const platform::vz::Value* config = d.Config();
  if (!config || !config->is_object() || !config->contains("instances")) return platform::Ok();
  const platform::vz::Value& members = (*config)["instances"];
  if (!members.is_array()) return platform::Ok();
  // Entries that are not text are passed over, not refused; the create and the update test the
  // final set again.
  std::vector<std::string> links;
  for (const platform::vz::Value& m : members)
    if (m.is_string()) links.push_back(m.get<std::string>());
  if (!validInstanceURLs(links)) return Fail(platform::Errorf("Error invalid instance URLs: %v", links));
  return platform::Ok();
}

std::shared_ptr<platform::vz::Resource> resourceComputeInstanceGroup() {
  using namespace platform::vz;
  // The settable fields without ForceNew are `instances` and `named_port`, the two the update
  // knows how to change. A new settable field needs either ForceNew or its own step in the update;
  // otherwise a change to it would be planned and not sent.
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"name", String().Required().ForceNew()},
      {"zone", String().Optional().Computed().ForceNew().DiffSuppress(core::CompareLocationForms())},
      {"description", String().Optional().ForceNew()},
      // Keyed by the links' relative paths: a link of either API version is
      // one member, and its texts compare as paths too.
      {"instances", SetOf(String().DiffSuppress(core::CompareReferenceForms()))
                        .Optional()
                        .Computed()
                        .SetHash(core::selfLinkRelativePathHash)},
      {"named_port", ListOf(SchemaMap{
                                {"name", String().Required()},
                                {"port", Int().Required()},
                            })
                         .Optional()},
      {"network",
       String().Optional().Computed().ForceNew()
           .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
      {"project", String().Optional().Computed().ForceNew()},
      {"self_link", String().Computed()},
      {"size", Int().Computed()},
  };
  r->schema_version = kComputeInstanceGroupSchemaVersion;
  r->migrate_state = resourceComputeInstanceGroupMigrateState;
  r->create = resourceComputeInstanceGroupCreate;
  // Its name goes in the insert's body, and in the paths of the requests after it.
  r->check_create = core::CreateCheckNaming(r->create, {{"name"}});
  r->read = resourceComputeInstanceGroupRead;
  r->update = resourceComputeInstanceGroupUpdate;
  r->customize_diff = InstanceGroupMembersDiff;
  r->delete_ = resourceComputeInstanceGroupDelete;
  r->importer = resourceComputeInstanceGroupImportState;
  return r;
}

// The insert makes an empty group, then the members are added. If the second request fails the
// group exists and its id is kept, so it is not lost from the state.
Status resourceComputeInstanceGroupCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceGroupConfigOf(meta));
  TV_TRY(GroupRef g, RefOf(d, *config));
  json group = {{"name", g.name}};
  if (auto [v, ok] = d.GetOk("description"); ok) group["description"] = v;
  if (auto [v, ok] = d.GetOk("named_port"); ok) group["namedPorts"] = getNamedPorts(v);
  if (auto [v, ok] = d.GetOk("network"); ok) group["network"] = v;

  logPrintf("[DEBUG] InstanceGroup insert request: %#v", group);
  auto inserted = Call(*config, "instanceGroups.insert", g, group);
  if (!inserted) return Fail(platform::Errorf("Error creating InstanceGroup: %w", inserted.error()));
  const json& op = *inserted;
  // Set once the insert is accepted and before the wait, so that a wait that runs out has an id to
  // keep. For project p, zone z and name g it is projects/p/zones/z/instanceGroups/g.
  d.SetId(Sprintf("projects/%s/zones/%s/instanceGroups/%s", g.project, g.zone, g.name));
  if (Status waited = InstanceGroupWait(*config, op, g.project, "Creating InstanceGroup"); !waited) {
    // A wait that ran out keeps the id: the group may still come.
    core::ClearIdIfOperationFailed(d, waited.error());
    return waited;
  }

  if (auto [v, ok] = d.GetOk("instances"); ok) {
    std::vector<std::string> links = core::convertStringSet(v);
    if (!validInstanceURLs(links)) return Fail(platform::Errorf("Error invalid instance URLs: %v", links));
    json change = MemberChange(links);
    logPrintf("[DEBUG] InstanceGroup add instances request: %#v", change);
    auto added = Call(*config, "instanceGroups.addInstances", g, change);
    if (!added) return Fail(platform::Errorf("Error adding instances to InstanceGroup: %w", added.error()));
    // Without this wait the read below could run before the members are in, and the state would
    // lack them.
    TV_TRY_STATUS(InstanceGroupWait(*config, *added, g.project, "Adding instances to InstanceGroup"));
  }
  return resourceComputeInstanceGroupRead(d, meta);
}

// Draws on the group record and its member list. The fields are set once both are fetched and
// their values extracted, so a failed listing or a value of the wrong type leaves the fields as
// they were.
Status resourceComputeInstanceGroupRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceGroupConfigOf(meta));
  TV_TRY(GroupRef g, RefOf(d, *config));
  auto group = Call(*config, "instanceGroups.get", g);
  if (!group) return core::handleNotFoundError(group.error(), d, Sprintf("Instance Group %q", g.name));

  // Members come in pages; a large group spans several.
  std::vector<std::string> members;
  // The filter ALL takes in stopped instances as well. With running ones alone, a stopped member
  // would drop out of the state and the next plan would try to add it again.
  Status listed = config->clientCompute->rest().Pages(
      config->context, "instanceGroups.listInstances", {.path = g.Path(), .body = json{{"instanceState", "ALL"}}},
      [&](const json& page) -> Status {
        if (auto it = page.find("items"); it != page.end() && it->is_array())
          for (const json& item : *it)
            if (item.is_object() && item.contains("instance") && item["instance"].is_string())
              members.push_back(item["instance"].get<std::string>());
        return platform::Ok();
      });
  if (!listed) {
    // A 404 here is read as a group without members, and pages gathered before it are dropped.
    // Other failures end the read, because an incomplete list would look as if members had been
    // removed.
    if (!core::isZentaraApiErrorWithCode(listed.error(), 404))
      return Fail(platform::Errorf("Error reading InstanceGroup Members: %w", listed.error()));
    members.clear();
  } else {
    logPrintf("[DEBUG] InstanceGroup members: %v", members);
  }
  // The answer's members reach the state with their types checked.
  TV_TRY(core::AnswerView record, core::AnswerView::Of("InstanceGroup", *group));
  // flattenNamedPorts would turn a port of the wrong type into 0 and let it be stored; taken
  // through AnswerView, such a port fails the read.
  TV_TRY(std::vector<core::AnswerView> ports, record.Objects("namedPorts"));
  Value namedPorts = Value::array();
  for (const core::AnswerView& p : ports) {
    TV_TRY(std::string name, p.Text("name"));
    TV_TRY(std::int64_t port, p.Int("port"));
    namedPorts.push_back({{"name", name}, {"port", port}});
  }
  TV_TRY(std::string description, record.Text("description"));
  TV_TRY(std::string network, record.Text("network"));
  TV_TRY(std::int64_t size, record.Int("size"));
  TV_TRY(std::string selfLink, record.Text("selfLink"));
  (void)d.Set("instances", core::convertStringArrToInterface(members));
  (void)d.Set("named_port", namedPorts);
  (void)d.Set("description", description);
  (void)d.Set("network", network);
  (void)d.Set("size", size);
  (void)d.Set("project", g.project);
  (void)d.Set("zone", g.zone);
  (void)d.Set("self_link", selfLink);
  return platform::Ok();
}

Status resourceComputeInstanceGroupUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceGroupConfigOf(meta));
  TV_TRY(GroupRef g, RefOf(d, *config));
  // While partial mode is on, a failure records just the keys passed to SetPartial, so the state
  // does not claim changes that were not made.
  d.Partial(true);

  if (d.HasChange("instances")) {
    auto [o, n] = d.GetChange("instances");
    std::vector<std::string> from = core::convertStringSet(o);
    std::vector<std::string> to = core::convertStringSet(n);
    if (!validInstanceURLs(from)) return Fail(platform::Errorf("Error invalid instance URLs: %v", from));
    if (!validInstanceURLs(to)) return Fail(platform::Errorf("Error invalid instance URLs: %v", to));
    // Going from {A, B} to {B, C} gives add {C} and remove {A}; B is not touched. A side that is
    // empty sends no request.
    auto [add, remove] = core::calcAddRemove(from, to);

    if (!remove.empty()) {
      json change = MemberChange(remove);
      logPrintf("[DEBUG] InstanceGroup remove instances request: %#v", change);
      auto removed = Call(*config, "instanceGroups.removeInstances", g, change);
      if (!removed) {
        // A 404 means the members to take out are no longer there, which is the result wanted, so
        // the update goes on to the additions.
        if (!core::isZentaraApiErrorWithCode(removed.error(), 404))
          return Fail(platform::Errorf("Error removing instances from InstanceGroup: %w", removed.error()));
        logPrintf("[WARN] Instances already removed from InstanceGroup: %s", remove);
      } else {
        TV_TRY_STATUS(InstanceGroupWait(*config, *removed, g.project, "Updating InstanceGroup"));
      }
    }
    if (!add.empty()) {
      json change = MemberChange(add);
      logPrintf("[DEBUG] InstanceGroup adding instances request: %#v", change);
      auto added = Call(*config, "instanceGroups.addInstances", g, change);
      if (!added) return Fail(platform::Errorf("Error adding instances from InstanceGroup: %w", added.error()));
      TV_TRY_STATUS(InstanceGroupWait(*config, *added, g.project, "Updating InstanceGroup"));
    }
    // Marked once both halves are finished: if the removal succeeds and the addition fails,
    // `instances` stays unmarked.
    d.SetPartial("instances");
  }

  if (d.HasChange("named_port")) {
    // Sends the complete new list, not the difference, so ports to keep must be in it.
    json change = {{"namedPorts", getNamedPorts(d.Get("named_port"))}};
    logPrintf("[DEBUG] InstanceGroup updating named ports request: %#v", change);
    auto set = Call(*config, "instanceGroups.setNamedPorts", g, change);
    if (!set) return Fail(platform::Errorf("Error updating named ports for InstanceGroup: %w", set.error()));
    TV_TRY_STATUS(InstanceGroupWait(*config, *set, g.project, "Updating InstanceGroup"));
    d.SetPartial("named_port");
  }

  d.Partial(false);
  return resourceComputeInstanceGroupRead(d, meta);
}

// The id is cleared when the service says the group is not there or when the delete operation has
// finished. After another error, or a wait that fails, it stays and the delete can be run again.
Status resourceComputeInstanceGroupDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceGroupConfigOf(meta));
  TV_TRY(GroupRef g, RefOf(d, *config));
  auto op = Call(*config, "instanceGroups.delete", g);
  if (!op) {
    // A group removed outside is deleted: it leaves the state.
    if (core::isZentaraApiErrorWithCode(op.error(), 404)) {
      logPrintf("[DEBUG] InstanceGroup %q is already gone", g.name);
      d.SetId("");
      return platform::Ok();
    }
    return Fail(platform::Errorf("Error deleting InstanceGroup: %w", op.error()));
  }
  TV_TRY_STATUS(InstanceGroupWait(*config, *op, g.project, "Deleting InstanceGroup"));
  d.SetId("");
  return platform::Ok();
}

Status resourceComputeInstanceGroupImportState(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, InstanceGroupConfigOf(meta));
  // The forms differ in their number of segments: six, three or two. `z/g` gives zone z and group
  // g and leaves the project to the provider's settings.
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/instanceGroups/(?P<name>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<name>[^/]+)",
                                     "(?P<zone>[^/]+)/(?P<name>[^/]+)"},
                                    d, *config));
  // Runs after the parsing, as it fills the placeholders from the fields set there. Whichever form
  // was typed, the id has the same shape as the one the create sets.
  TV_TRY(std::string id, core::replaceVars(d, config, "projects/{{project}}/zones/{{zone}}/instanceGroups/{{name}}"));
  d.SetId(id);
  return platform::Ok();
}

}  // namespace provider::instances

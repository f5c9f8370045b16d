// What the standalone fake cloud needs to serve this group's hand-written
// types (provider/core/standin_routes.h), and the autoscalers, whose update
// is a PUT to the collection naming the object in its query.
#include "provider/core/engine_test_support.h"
#include "provider/core/standin_routes.h"
#include "provider/instances/resource_compute_autoscaler.h"
#include "provider/instances/resource_compute_region_autoscaler.h"

namespace provider::instances {
namespace {

using core::DefaultPathOf;
using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

std::string Base() { return DefaultPathOf("ComputeBasePath"); }

// A compute collection below the base ("zones/{zone}/disks") and its objects.
ResourceRoute Collection(const std::string& below, std::vector<std::string> server_fields = {}) {
  const std::string base = Base();
  if (server_fields.empty()) server_fields = {"selfLink", "id", "creationTimestamp"};
  return {.collection = base + "projects/{project}/" + below,
          .object = base + "projects/{project}/" + below + "/{name}",
          .operations = ResourceRoute::Operations::kCompute,
          .base = base,
          .server_fields = std::move(server_fields)};
}

ResourceRoute Instances() { return torvane_testing::fakecloud::ComputeInstancesRoute(Base()); }
// A template whose scheduling leaves automatic restart out restarts its
// machines: the service answers the switch on, as it keeps a false sent.
ResourceRoute Templates() {
  ResourceRoute r = Collection("global/instanceTemplates");
  r.default_rules = {{.member = "properties.scheduling.automaticRestart", .value = true}};
  return r;
}
ResourceRoute Images() { return Collection("global/images"); }

// An instance group: named ports set whole, members added and removed by
// link and listed by the POST listInstances, its size their number. The group a manager makes
// shares its named ports with the manager.
ResourceRoute Groups(const std::string& location) {
  ResourceRoute r = Collection(location + "/instanceGroups", {"selfLink", "id", "creationTimestamp", "fingerprint"});
  r.verbs = {"/setNamedPorts"};
  r.verb_members = {{"/setNamedPorts", {"namedPorts"}}};
  r.shared_members = {{"namedPorts", Base() + "projects/{project}/" + location + "/instanceGroupManagers/{name}"}};
  r.counts = {{"size", "instances"}};
  r.list_verbs = {{.verb = "/addInstances", .member = "instances"},
                  {.verb = "/removeInstances", .member = "instances", .remove = true},
                  {.verb = "/listInstances", .member = "instances", .answer = "items"}};
  return r;
}

// A group manager: resized by the query's size; its group is the fake's
// instance group of the same name. No machine of the stand-in is ever being
// made or removed, so the service reports every manager stable.
ResourceRoute Managers(const std::string& location) {
  ResourceRoute r = Collection(location + "/instanceGroupManagers",
                               {"selfLink", "id", "creationTimestamp", "fingerprint", "zone", "region"});
  r.member_verbs = {{.verb = "/resize", .member = "targetSize", .query = "size"}};
  r.shared_members = {{"namedPorts", Base() + "projects/{project}/" + location + "/instanceGroups/{name}"}};
  r.default_rules = {{.member = "status.isStable", .value = true}};
  return r;
}

// The autoscaler's routes, its update a PUT to the collection.
std::vector<ResourceRoute> Autoscalers(const core::ResourceDescriptor& d) {
  std::vector<ResourceRoute> routes = core::RoutesFor(d, Base());
  for (ResourceRoute& r : routes) r.update_query = "autoscaler";
  return routes;
}

const StandinRegistration kAttachedDisk{"zentara_compute_attached_disk", [] {
  return Standin{.routes = {Instances(), Collection("zones/{zone}/disks"), Collection("regions/{region}/disks")}};
}};
const StandinRegistration kAutoscaler{"zentara_compute_autoscaler", [] {
  std::vector<ResourceRoute> routes = Autoscalers(kComputeAutoscaler);
  routes.push_back(Managers("zones/{zone}"));
  return Standin{.routes = std::move(routes)};
}};
const StandinRegistration kRegionAutoscaler{"zentara_compute_region_autoscaler", [] {
  std::vector<ResourceRoute> routes = Autoscalers(kComputeRegionAutoscaler);
  routes.push_back(Managers("regions/{region}"));
  return Standin{.routes = std::move(routes)};
}};
const StandinRegistration kInstanceTemplate{"zentara_compute_instance_template", [] {
  return Standin{.routes = {Templates(), Images()}};
}};
const StandinRegistration kInstanceFromTemplate{"zentara_compute_instance_from_template", [] {
  return Standin{.routes = {Instances(), Templates(), Images(), Collection("zones/{zone}/disks"), Collection("zones")}};
}};
const StandinRegistration kInstanceGroup{"zentara_compute_instance_group", [] {
  return Standin{.routes = {Groups("zones/{zone}"), Instances()}};
}};
const StandinRegistration kInstanceGroupManager{"zentara_compute_instance_group_manager", [] {
  return Standin{.routes = {Managers("zones/{zone}"), Groups("zones/{zone}"), Templates()}};
}};
const StandinRegistration kRegionInstanceGroupManager{"zentara_compute_region_instance_group_manager", [] {
  return Standin{.routes = {Managers("regions/{region}"), Groups("regions/{region}"), Templates()}};
}};

}  // namespace
}  // namespace provider::instances

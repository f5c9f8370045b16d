// What the standalone fake cloud needs to serve the compute lookups and
// catalogues (provider/core/standin_routes.h): collections of the generic
// store, read from the objects the sweep seeds.
#include "provider/core/standin_routes.h"

namespace provider::datasources {
namespace {

using core::DefaultPathOf;
using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// A compute collection below the project ("zones/{zone}/nodeTypes") and its objects.
ResourceRoute Collection(const std::string& below) {
  const std::string base = DefaultPathOf("ComputeBasePath");
  return {.collection = base + "projects/{project}" + (below.empty() ? "" : "/" + below),
          .object = base + "projects/{project}/" + (below.empty() ? "" : below + "/") + "{name}",
          .operations = ResourceRoute::Operations::kCompute,
          .base = base};
}

// A group whose members the POST listInstances hands out.
ResourceRoute Groups(const std::string& location) {
  ResourceRoute r = Collection(location + "/instanceGroups");
  r.list_verbs = {{.verb = "/listInstances", .member = "instances", .answer = "items"}};
  return r;
}

// Images by name, and a family's newest image (the "computeimages" set).
const StandinRegistration kImage{"data.zentara_compute_image", [] {
  return Standin{.routes = {Collection("global/images")}, .apis = {"computeimages"}};
}};
const StandinRegistration kInstance{"data.zentara_compute_instance", [] {
  return Standin{.routes = {torvane_testing::fakecloud::ComputeInstancesRoute(DefaultPathOf("ComputeBasePath"))}};
}};
const StandinRegistration kInstanceGroup{"data.zentara_compute_instance_group",
                                         [] { return Standin{.routes = {Groups("zones/{zone}")}}; }};
// The serial port's output is an object below the instance the sweep seeds
// (".../instances/vm/serialPort").
const StandinRegistration kSerialPort{"data.zentara_compute_instance_serial_port",
                                      [] { return Standin{.routes = {Collection("zones/{zone}/instances/{instance}")}}; }};
const StandinRegistration kRegionInstanceGroup{"data.zentara_compute_region_instance_group",
                                               [] { return Standin{.routes = {Groups("regions/{region}")}}; }};
const StandinRegistration kResourcePolicy{"data.zentara_compute_resource_policy",
                                          [] { return Standin{.routes = {Collection("regions/{region}/resourcePolicies")}}; }};
const StandinRegistration kNodeTypes{"data.zentara_compute_node_types",
                                     [] { return Standin{.routes = {Collection("zones/{zone}/nodeTypes")}}; }};
// The catalogues list what their filter keeps ("(status eq UP)", a zone's
// region link).
ResourceRoute Filtered(const std::string& below) {
  ResourceRoute r = Collection(below);
  r.list_filter = "compute";
  return r;
}
const StandinRegistration kRegions{"data.zentara_compute_regions",
                                   [] { return Standin{.routes = {Filtered("regions")}}; }};
const StandinRegistration kZones{"data.zentara_compute_zones", [] { return Standin{.routes = {Filtered("zones")}}; }};

}  // namespace
}  // namespace provider::datasources

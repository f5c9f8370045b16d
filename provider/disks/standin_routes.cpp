// What the standalone fake cloud needs to serve this group's hand-written
// types (provider/core/standin_routes.h).
#include <algorithm>

#include "provider/core/engine_test_support.h"
#include "provider/core/standin_routes.h"
#include "provider/disks/resource_compute_disk.h"
#include "provider/disks/resource_compute_reservation.h"
#include "provider/disks/resource_compute_snapshot.h"

namespace provider::disks {
namespace {

using core::DefaultPathOf;
using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// The projects of compute, whose common instance metadata is written whole
// under its fingerprint. The sweep seeds the project itself.
ResourceRoute Projects() {
  const std::string base = DefaultPathOf("ComputeBasePath");
  return {.collection = base + "projects",
          .object = base + "projects/{name}",
          .operations = ResourceRoute::Operations::kCompute,
          .base = base,
          .member_verbs = {{.verb = "/setCommonInstanceMetadata", .member = "commonInstanceMetadata",
                            .fingerprint = true}}};
}

const StandinRegistration kProjectMetadata{"zentara_compute_project_metadata",
                                           [] { return Standin{.routes = {Projects()}}; }};
const StandinRegistration kProjectMetadataItem{"zentara_compute_project_metadata_item",
                                               [] { return Standin{.routes = {Projects()}}; }};

// The reservation's resize sends the count alone, as "specificSkuCount".
const StandinRegistration kReservation{"zentara_compute_reservation", [] {
  std::vector<ResourceRoute> routes = core::RoutesFor(kComputeReservation, DefaultPathOf("ComputeBasePath"));
  for (ResourceRoute& r : routes) {
    std::erase(r.verbs, "/resize");
    r.member_verbs.push_back({.verb = "/resize", .member = "specificReservation.count", .from = "specificSkuCount"});
  }
  return Standin{.routes = std::move(routes)};
}};

// A disk made from an image family keeps the link of the family's newest
// image, not the family's.
const StandinRegistration kDisk{"zentara_compute_disk", [] {
  std::vector<ResourceRoute> routes = core::RoutesFor(kComputeDisk, DefaultPathOf("ComputeBasePath"));
  for (ResourceRoute& r : routes) r.family_members.push_back("sourceImage");
  return Standin{.routes = std::move(routes)};
}};

// A snapshot's create reads the disk it is taken of.
const StandinRegistration kSnapshot{"zentara_compute_snapshot", [] {
  std::vector<ResourceRoute> routes = core::RoutesFor(kComputeSnapshot, DefaultPathOf("ComputeBasePath"));
  for (ResourceRoute& r : core::RoutesFor(kComputeDisk, DefaultPathOf("ComputeBasePath"))) routes.push_back(std::move(r));
  return Standin{.routes = std::move(routes)};
}};

}  // namespace
}  // namespace provider::disks

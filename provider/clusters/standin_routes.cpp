// What the standalone fake cloud serves for this group's hand-written types
// and data sources (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::clusters {
namespace {

using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// Clusters and node pools are the container API set's (with the pools'
// instance group managers); the engine versions are its server config.
const StandinRegistration kCluster{"zentara_container_cluster", [] { return Standin{.apis = {"container"}}; }};
const StandinRegistration kNodePool{"zentara_container_node_pool", [] { return Standin{.apis = {"container"}}; }};
const StandinRegistration kEngineVersions{"data.zentara_container_engine_versions",
                                          [] { return Standin{.apis = {"container"}}; }};

// The registry: the token endpoint of the registry's host (which the driver
// aims at the fake's root) reads a seeded token, and the registry's bucket
// is a seeded object of the storage API.
const StandinRegistration kRegistry{"zentara_container_registry", [] {
  const std::string storage = core::DefaultPathOf("StorageBasePath");
  return Standin{.routes = {ResourceRoute{.collection = storage + "b", .object = storage + "b/{name}", .base = storage},
                            ResourceRoute{.collection = "v2", .object = "v2/{name}"}}};
}};

// The image and repository names are made from the settings alone.
const StandinRegistration kRegistryImage{"data.zentara_container_registry_image", [] { return Standin{}; }};
const StandinRegistration kRegistryRepository{"data.zentara_container_registry_repository",
                                              [] { return Standin{}; }};

}  // namespace
}  // namespace provider::clusters

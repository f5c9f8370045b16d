// The stand-ins of the group's hand-written types for the standalone fake
// cloud (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::dns_build_scheduling {
namespace {

using core::DefaultPathOf;
using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// Registries are named by the "id" member of the create's body and patched
// by update mask.
Standin CloudIotRegistries() {
  const std::string base = DefaultPathOf("CloudIoTBasePath");
  return Standin{.routes = {ResourceRoute{
                     .collection = base + "projects/{project}/locations/{location}/registries",
                     .object = base + "projects/{project}/locations/{location}/registries/{name}",
                     .name_member = "id",
                     .base = base,
                 }}};
}

const StandinRegistration kStandins[] = {
    {"zentara_cloudiot_registry", CloudIotRegistries},
    {"zentara_dns_record_set", [] { return Standin{.apis = {"dns"}}; }},
};

}  // namespace
}  // namespace provider::dns_build_scheduling

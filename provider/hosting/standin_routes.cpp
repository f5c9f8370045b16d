// What the standalone fake cloud serves for the hosting group's types that
// their templates do not show (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::hosting {
namespace {

using core::DefaultPathOf;
using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// The application is named by the project it serves ("id"), created by an
// operation, and never deleted.
const StandinRegistration kAmbrinApplication{"zentara_ambrin_application", [] {
  const std::string base = DefaultPathOf("AmbrinBasePath");
  return Standin{.routes = {{.collection = base + "apps",
                             .object = base + "apps/{id}",
                             .naming = ResourceRoute::Naming::kBody,
                             .name_member = "id",
                             .operations = ResourceRoute::Operations::kRest,
                             .base = base,
                             .server_fields = {"name"}}}};
}};

}  // namespace
}  // namespace provider::hosting

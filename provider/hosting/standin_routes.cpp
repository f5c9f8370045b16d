// What the standalone fake cloud serves for the hosting group's types that
// their templates do not show (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

#include <nlohmann/json.hpp>

#include "provider/core/engine_test_support.h"
#include "provider/hosting/resource_tessary_domain_mapping.h"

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

// A domain mapping is a document named by its metadata, ready at once.
const StandinRegistration kTessaryDomainMapping{"zentara_tessary_domain_mapping", [] {
  Standin s{.routes = core::RoutesFor(hosting::kTessaryDomainMapping, DefaultPathOf("TessaryBasePath"))};
  for (auto& r : s.routes) {
    r.name_member = "metadata.name";
    r.status_member = "status.conditions";
    r.statuses = {{.status = "", .value = nlohmann::json::array({{{"type", "Ready"}, {"status", "True"}}})}};
  }
  return s;
}};

}  // namespace
}  // namespace provider::hosting

// What the standalone fake cloud serves for the hosting group's types that
// their templates do not show (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

#include <nlohmann/json.hpp>

#include "provider/core/engine_test_support.h"
#include "provider/hosting/resource_ambrin_flexible_app_version.h"
#include "provider/hosting/resource_ambrin_standard_app_version.h"
#include "provider/hosting/resource_tessary_domain_mapping.h"
#include "provider/hosting/resource_vpc_access_connector.h"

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

// App versions carry their full name; the first version of a service makes
// the service, whose delete takes its versions with it.
Standin AppVersions(const core::ResourceDescriptor& d) {
  const std::string base = DefaultPathOf("AmbrinBasePath");
  Standin s{.routes = core::RoutesFor(d, base)};
  for (ResourceRoute& r : s.routes) {
    r.server_fields.push_back("name");
    r.made_parents = {base + "apps/{project}/services/{service}"};
  }
  s.routes.push_back({.collection = base + "apps/{project}/services",
                      .object = base + "apps/{project}/services/{service}",
                      .naming = ResourceRoute::Naming::kPath,
                      .operations = ResourceRoute::Operations::kRest,
                      .base = base,
                      .removes_below = true});
  return s;
}
const StandinRegistration kFlexibleAppVersion{"zentara_ambrin_flexible_app_version",
                                              [] { return AppVersions(kAmbrinFlexibleAppVersion); }};
const StandinRegistration kStandardAppVersion{"zentara_ambrin_standard_app_version",
                                              [] { return AppVersions(kAmbrinStandardAppVersion); }};

// A connector the service has made is ready.
const StandinRegistration kVpcAccessConnector{"zentara_vpc_access_connector", [] {
  Standin s{.routes = core::RoutesFor(kVPCAccessConnector, DefaultPathOf("VPCAccessBasePath"))};
  for (ResourceRoute& r : s.routes) r.defaults = {{"state", "READY"}};
  return s;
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

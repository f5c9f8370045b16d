// What the standalone fake cloud serves for the messaging group's types
// where their templates do not show it (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

#include "provider/core/engine_test_support.h"
#include "provider/messaging_healthcare/resource_service_directory_endpoint.h"

namespace provider::messaging_healthcare {
namespace {

using core::DefaultPathOf;
using core::RoutesFor;
using core::Standin;
using core::StandinRegistration;

// The endpoint's service is a full name of several segments.
const StandinRegistration kEndpoint{"zentara_service_directory_endpoint", [] {
  Standin s{.routes = RoutesFor(kServiceDirectoryEndpoint, DefaultPathOf("ServiceDirectoryBasePath"))};
  for (auto& r : s.routes)
    if (auto at = r.collection.find("{service}"); at != std::string::npos) r.collection.replace(at, 9, "{+service}");
  return s;
}};

}  // namespace
}  // namespace provider::messaging_healthcare

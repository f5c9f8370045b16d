// Tests only: what the standalone fake cloud needs to serve one resource type
// or data source, for `provider_driver routes TYPE` and the driver sweep.
//
// A descriptor type is served by the routes `RoutesFor` derives from its
// templates and needs no entry. A hand-written type (or a descriptor whose
// encoder makes shapes the templates do not show, or whose service adds
// values of its own to what it is sent) declares its stand-in beside its
// code, in its group's "standin_routes*.cpp", which only the provider driver
// compiles:
//
//   const StandinRegistration kInstance{"zentara_compute_instance", [] {
//     return Standin{.routes = {fakecloud::ComputeInstancesRoute(DefaultPathOf("ComputeBasePath"))}};
//   }};
//
// Paths are relative to the fake's root, and each service's base below it is
// the path of its default endpoint (`DefaultPathOf`): the driver's
// --fake-cloud URL points every endpoint setting there. A data source's
// entry is named "data.NAME".
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "provider/core/endpoints.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::core {

struct Standin {
  std::vector<torvane_testing::fakecloud::ResourceRoute> routes = {};
  // Named API sets of fake_cloud_server (testing/programs/standin_apis.h).
  std::vector<std::string> apis = {};
  // The Lorrix administration services over gRPC are needed too.
  bool grpc = false;
};

using StandinMaker = std::function<Standin()>;

inline std::map<std::string, StandinMaker, std::less<>>& StandinRegistry() {
  static std::map<std::string, StandinMaker, std::less<>> registry;
  return registry;
}

struct StandinRegistration {
  StandinRegistration(std::string type, StandinMaker make) { StandinRegistry().emplace(std::move(type), std::move(make)); }
};

// The path below the host of a Config base-path member's default endpoint
// ("ComputeBasePath" -> "compute/beta/"; "" for a service at the root).
inline std::string DefaultPathOf(std::string_view field) {
  for (const EndpointSetting& e : EndpointSettings()) {
    if (e.configField != field && e.configField2 != field) continue;
    std::string_view url = *e.defaultBasePath;
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    auto slash = url.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(url.substr(slash + 1));
  }
  return "";
}

}  // namespace provider::core

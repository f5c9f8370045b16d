// The stand-ins of data sources that no resource type of the same name
// serves (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::datasources {
namespace {

using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// The userinfo answer is an object the case seeds at "v1/userinfo" (the
// driver sends the fixed userinfo address to the fake's root).
const StandinRegistration kUserinfo{"data.zentara_client_openid_userinfo", [] {
  return Standin{.routes = {ResourceRoute{.collection = "v1", .object = "v1/{name}", .base = "v1/"}}};
}};

}  // namespace
}  // namespace provider::datasources

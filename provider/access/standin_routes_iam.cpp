// The stand-ins of the access-policy types: every type of a target is served
// by one policy holder on the target's objects, made from its row.
#include <string>
#include <string_view>

#include "provider/access/iam_targets.h"
#include "provider/core/standin_routes.h"

namespace provider::access {
namespace {

using torvane_testing::fakecloud::ResourceRoute;

// The holder of a row's policies. A row reached through the request layer
// names its service's base path and how the verb follows the object
// ("{{ComputeBasePath}}%s/%s"); a typed client's methods take the object
// below their own version segment and the verb after ":".
ResourceRoute PolicyHolder(const IamTarget& t) {
  ResourceRoute r{.object = "{+resource}", .policy_read = ":getIamPolicy", .policy_write = ":setIamPolicy"};
  if (t.read.client != nullptr) return r;
  std::string_view url = t.read.url;
  std::string base;
  if (url.starts_with("{{"))
    if (auto end = url.find("}}"); end != std::string_view::npos) base = core::DefaultPathOf(url.substr(2, end - 2));
  const auto placeholder = url.find("%s");
  const std::string separator(url.substr(placeholder + 2, 1));
  r.object = base + "{+resource}";
  r.base = base;
  r.policy_read = separator + std::string(t.read.verb);
  r.policy_write = separator + std::string(t.write.verb);
  return r;
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const IamResourceType& type : IamResourceTypes())
    core::StandinRegistry().emplace(type.name, [target = type.target] {
      return core::Standin{.routes = {PolicyHolder(*target)}};
    });
  return true;
}();

}  // namespace
}  // namespace provider::access

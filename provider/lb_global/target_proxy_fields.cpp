/*
 * Rebuilds a proxy's certificate list for the state from the value alone, keeping its order; the
 * resource data and config go unused.
 */
#include "provider/lb_global/target_proxy_fields.h"

#include <nlohmann/json.hpp>

namespace provider::lb_global::proxyfields {

nlohmann::json flattenComputeTargetProxySslCertificates(const nlohmann::json& v, platform::vz::ResourceData&,
                                                         const core::Config&) {
  if (!v.is_array()) return v;
  nlohmann::json out = nlohmann::json::array();
  for (const nlohmann::json& link : v) {
    if (link.is_null()) continue;
    // Only strings are converted, as get<std::string>() throws on other types; those pass through
    // unchanged.
    out.push_back(link.is_string() ? nlohmann::json(core::ConvertSelfLinkToV1(link.get<std::string>())) : link);
  }
  return out;
}

}  // namespace provider::lb_global::proxyfields

#include "provider/dns_build_scheduling/dns_networks.h"

#include <vector>

#include "platform/format.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"

namespace provider::dns_build_scheduling {

using nlohmann::json;

namespace {

std::string NetworkUrlOf(const json& item) {
  if (!item.is_object()) return "";
  auto it = item.find("network_url");
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

int dnsNetworksHash(const json& item) {
  if (item.is_null()) return 0;
  return core::selfLinkNameHash(json(NetworkUrlOf(item)));
}

platform::vz::Diagnostics validateDnsNetworks(const json& items, const std::string& key) {
  platform::vz::Diagnostics out;
  if (!items.is_array()) return out;
  std::vector<std::string> urls;
  for (const json& item : items) urls.push_back(NetworkUrlOf(item));
  for (size_t i = 0; i < urls.size(); ++i) {
    for (size_t j = i + 1; j < urls.size(); ++j) {
      const std::string& a = urls[i];
      const std::string& b = urls[j];
      if (a.empty() || b.empty() || a == b) continue;
      if (core::lastPathSegment(a) != core::lastPathSegment(b)) continue;
      // A bare name and a link to a network of that name are one network.
      if (core::compareSelfLinkOrResourceName(key, a, b, nullptr) ||
          core::compareSelfLinkOrResourceName(key, b, a, nullptr))
        continue;
      out.errors.push_back(platform::Errorf(
          "%s: the networks %q and %q have the same name %q; networks are told apart by their name alone, so only "
          "one of them would be bound",
          key, a, b, std::string(core::lastPathSegment(a))));
      return out;
    }
  }
  return out;
}

}  // namespace provider::dns_build_scheduling

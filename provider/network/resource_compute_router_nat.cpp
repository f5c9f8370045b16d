/*
 * Describes a NAT kept as one entry of a router's "nats" list, mostly as constant tables that the
 * shared resource engine reads. The descriptor at the end ties together the field table, the id
 * and import forms, the router lock and the plan hook. Functions cover what the tables cannot
 * state: reading idle timeouts, coding subnetwork set items, and checking which addresses may
 * start draining. Names and links of the same object have to compare equal, so the set code and
 * the drain check both reduce references to their last path segment first.
 */
#include "provider/network/resource_compute_router_nat.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/vz/diff.h"
#include "platform/vz/hash.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"

namespace provider::network {

using namespace core;
using nlohmann::json;

namespace {

// Text without a slash comes back whole, so a bare name and a link agree:
// "projects/p/regions/r1/addresses/a1" and "a1" both give "a1". A trailing slash gives an empty
// name.
std::string LastSegment(const std::string& s) {
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::int64_t TextHash(const std::string& s) { return platform::vz::SetCode(platform::vz::HashString(s)); }

// Going through the unsigned type drops the high bits before the value becomes an int: a sum of
// 4294967301 (2^32 + 5) gives code 5.
int SubnetworkSetCode(const json& item) {
  // The set keeps 32 bits of the sum.
  return static_cast<int>(static_cast<std::uint32_t>(computeRouterNatSubnetworkHash(item)));
}

// An idle timeout: absent or empty reads as the service's default, a decimal
// text as its number.
template <std::int64_t kDefault>
json flattenIdleTimeout(const json& v, platform::vz::ResourceData&, const Config&) {
  if (v.is_null() || isEmptyValue(v)) return kDefault;
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    std::int64_t n = 0;
    // Parsing must use up the whole text. "45" becomes 45, while "45s" stops early and a number
    // beyond 64 bits reports an error; both are returned as the text they came as.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec == std::errc() && end == s.data() + s.size()) return n;
    return v;
  }
  if (v.is_number_integer()) return v;
  // A number no 64-bit integer holds stays as it came, for the store to
  // refuse it naming the field.
  if (v.is_number_float())
    if (const std::optional<std::int64_t> n = platform::Int64OfDouble(v.get<double>())) return *n;
  return v;
}

// The last path segments of a set's texts, as a set of names (set order,
// no repeats).
json resourceNameSetFromSelfLinkSet(const json& v) {
  // The code is held as text, so the later sort is by characters, not by number: "10" comes before
  // "9".
  std::vector<std::pair<std::string, std::string>> byCode;  // set code text, name
  if (v.is_array())
    for (const json& e : v) {
      if (!e.is_string()) continue;
      std::string name = LastSegment(e.get<std::string>());
      std::string code = platform::vz::SetCodeText(platform::vz::HashString(name));
      // Repeats are found by name, not by code, so two different names that happen to share a code
      // are both kept. Two links that end in the same name count as one.
      if (std::none_of(byCode.begin(), byCode.end(), [&](const auto& p) { return p.second == name; }))
        byCode.emplace_back(std::move(code), std::move(name));
    }
  // Names with equal codes keep their input order.
  std::stable_sort(byCode.begin(), byCode.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json out = json::array();
  for (auto& [code, name] : byCode) out.push_back(name);
  return out;
}

bool Contains(const json& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const json& n) { return n == name; });
}

constexpr std::string_view kAllocateOptions[] = {"MANUAL_ONLY", "AUTO_ONLY"};
constexpr std::string_view kSourceRanges[] = {"ALL_SUBNETWORKS_ALL_IP_RANGES", "ALL_SUBNETWORKS_ALL_PRIMARY_IP_RANGES",
                                              "LIST_OF_SUBNETWORKS"};
constexpr std::string_view kLogFilters[] = {"ERRORS_ONLY", "TRANSLATIONS_ONLY", "ALL"};

constexpr Field kNatSubnetworkFields[] = {
    {.key = "name", .flags = F::Required, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("subnetworks"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "source_ip_ranges_to_nat", .kind = Kind::kSet, .flags = F::Required, .min_items = 1},
    {.key = "secondary_ip_range_names", .kind = Kind::kSet, .flags = F::Optional},
};
constexpr Field kNatLogConfigFields[] = {
    {.key = "enable", .kind = Kind::kBool, .flags = F::Required},
    {.key = "filter", .flags = F::Required, .validate = OneOf(kLogFilters)},
};

// The name pattern needs a first letter and a last letter or digit with up to 61 characters
// between, so it takes 2 to 63 characters; "a" and "nat-" are refused. Each idle timeout gives its
// default twice, in def and as the flatten argument. Change both together, or an unset timeout
// that the service omits would read back as a value other than the planned one.
constexpr Field kRouterNatFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Regexp("^[a-z](?:[-a-z0-9]{0,61}[a-z0-9])$")},
    {.key = "router", .flags = F::Required | F::ForceNew | F::UrlOnly, .suppress = compareSelfLinkOrResourceName},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly,
     .suppress = compareSelfLinkOrResourceName},
    {.key = "nat_ip_allocate_option", .flags = F::Required, .validate = OneOf(kAllocateOptions)},
    {.key = "nat_ips", .kind = Kind::kSet, .flags = F::Optional | F::AlwaysSent,
     .suppress = compareSelfLinkOrResourceName, .expand = RegionalRef("addresses"),
     .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "drain_nat_ips", .kind = Kind::kSet, .flags = F::Optional | F::AlwaysSent,
     .suppress = compareSelfLinkOrResourceName, .expand = RegionalRef("addresses"),
     .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "source_subnetwork_ip_ranges_to_nat", .flags = F::Required, .validate = OneOf(kSourceRanges)},
    {.key = "subnetwork", .kind = Kind::kSet, .flags = F::Optional | F::AlwaysSent, .api = "subnetworks",
     .nested = kNatSubnetworkFields, .set_hash = SubnetworkSetCode},
    {.key = "min_ports_per_vm", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "udp_idle_timeout_sec", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(30),
     .flatten = CustomFlatten(flattenIdleTimeout<30>)},
    {.key = "icmp_idle_timeout_sec", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(30),
     .flatten = CustomFlatten(flattenIdleTimeout<30>)},
    {.key = "tcp_established_idle_timeout_sec", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(1200),
     .flatten = CustomFlatten(flattenIdleTimeout<1200>)},
    {.key = "tcp_transitory_idle_timeout_sec", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(30),
     .flatten = CustomFlatten(flattenIdleTimeout<30>)},
    {.key = "log_config", .kind = Kind::kList, .flags = F::Optional, .nested = kNatLogConfigFields, .max_items = 1},
};
constexpr std::string_view kRouterNatIdentity[] = {"name"};
// Forms run from the most segments to the fewest. No group can hold a slash, so "r1/rt/nat1"
// cannot fit the four-part form and yields region r1, router rt and name nat1.
constexpr std::string_view kRouterNatImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/routers/(?P<router>[^/]+)/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<router>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<router>[^/]+)/(?P<name>[^/]+)",
    "(?P<router>[^/]+)/(?P<name>[^/]+)",
};

constexpr Hooks kRouterNatHooks{.custom_diff = resourceComputeRouterNatDrainNatIpsCustomDiff};

}  // namespace

// Adding the hashes makes the order of ranges irrelevant, and hashing only the name's last segment
// gives a link and a bare name the same code. Absent keys and entries that are not text add
// nothing; an item that is not an object codes as 0.
std::int64_t computeRouterNatSubnetworkHash(const json& item) {
  std::int64_t sum = 0;
  if (!item.is_object()) return sum;
  if (auto n = item.find("name"); n != item.end() && n->is_string()) sum += TextHash(LastSegment(n->get<std::string>()));
  for (const char* key : {"source_ip_ranges_to_nat", "secondary_ip_range_names"})
    if (auto it = item.find(key); it != item.end() && it->is_array())
      for (const json& r : *it)
        if (r.is_string()) sum += TextHash(r.get<std::string>());
  return sum;
}

// Checks only addresses that this plan newly drains. With nat_ips going from {a, b} to {a} and
// drain_nat_ips from {} to {b}, b is new, was in the old nat_ips and has left the new ones, so the
// plan passes.
platform::Status resourceComputeRouterNatDrainNatIpsCustomDiff(platform::vz::ResourceDiff& d, const Config*) {
  auto [oldDrain, newDrain] = d.GetChange("drain_nat_ips");
  const json oldNames = resourceNameSetFromSelfLinkSet(oldDrain);
  json added = json::array();
  for (const json& n : resourceNameSetFromSelfLinkSet(newDrain))
    if (!Contains(oldNames, n.get<std::string>())) added.push_back(n);
  // Addresses already draining stop here. They left nat_ips in an earlier change, so the checks
  // below would refuse them on every later plan.
  if (added.empty()) return platform::Ok();
  // An empty id means the NAT does not exist yet, so it has no earlier addresses to drain.
  if (d.Id().empty()) return platform::Fail(platform::Errorf("New RouterNat cannot have drain_nat_ips, got values %+v", added));
  auto [oldIps, newIps] = d.GetChange("nat_ips");
  const json oldIpNames = resourceNameSetFromSelfLinkSet(oldIps);
  const json newIpNames = resourceNameSetFromSelfLinkSet(newIps);
  for (const json& n : added) {
    const std::string name = n.get<std::string>();
    if (!Contains(oldIpNames, name))
      return platform::Fail(platform::Errorf("drain_nat_ip %q was not previously set in nat_ips %+v", name, oldIpNames));
    // An address has to move from one set to the other in the same change; listing it in both is
    // refused.
    if (Contains(newIpNames, name))
      return platform::Fail(
          platform::Errorf("drain_nat_ip %q cannot be drained if still set in nat_ips %+v", name, newIpNames));
  }
  return platform::Ok();
}

// Because an entry is written by patching its parent router, the lock is keyed by router rather
// than by NAT. Writers of one router, its interfaces included, then take turns from read to patch,
// and none sends back a list that another has changed meanwhile.
constexpr ResourceDescriptor kComputeRouterNat{
    .type = "zentara_compute_router_nat",
    .service = "Compute",
    .thing = "RouterNat",
    .fields = kRouterNatFields,
    .id = "{{project}}/{{region}}/{{router}}/{{name}}",
    .update = UpdateForm::kWholeObject,
    .timeouts = {10, 10, 10},
    .wait = {WaitKind::kCompute},
    .lock = "router/{{region}}/{{router}}",
    .import_patterns = kRouterNatImport,
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/routers/{{router}}",
               .list_key = "nats",
               .identity = kRouterNatIdentity,
               .patch_parent = true},
    .hooks = &kRouterNatHooks,
};

}  // namespace provider::network

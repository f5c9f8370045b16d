#include "provider/network/resource_compute_router.h"

#include "platform/vz/diff.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"

namespace provider::network {

using namespace core;
using nlohmann::json;

namespace {

// The bgp object: nothing without a block (sent as null, so a removed block
// clears it); the groups and ranges always, possibly empty.
platform::Result<json> expandComputeRouterBgp(const json& v, platform::vz::ResourceData&, const Config&) {
  if (!v.is_array() || v.empty() || v[0].is_null() || (v[0].is_object() && v[0].empty())) return json(nullptr);
  const json& b = v[0];
  json out = json::object();
  if (auto asn = b.value("asn", json(0)); asn.is_number_integer() && asn.get<std::int64_t>() != 0) out["asn"] = asn;
  if (auto mode = b.value("advertise_mode", std::string()); !mode.empty()) out["advertiseMode"] = mode;
  out["advertisedGroups"] = b.value("advertised_groups", json::array());
  json ranges = json::array();
  for (const json& r : b.value("advertised_ip_ranges", json::array())) {
    if (!r.is_object() || r.empty()) continue;
    ranges.push_back({{"range", r.value("range", std::string())}, {"description", r.value("description", std::string())}});
  }
  out["advertisedIpRanges"] = std::move(ranges);
  return out;
}

constexpr std::string_view kAdvertiseModes[] = {"DEFAULT", "CUSTOM"};

constexpr Field kAdvertisedRangeFields[] = {
    {.key = "range", .flags = F::Required},
    {.key = "description", .flags = F::Optional},
};
constexpr Field kBgpFields[] = {
    {.key = "asn", .kind = Kind::kInt, .flags = F::Required, .validate = Validator(validateRFC6996Asn)},
    {.key = "advertise_mode", .flags = F::Optional, .def = DefaultString("DEFAULT"), .validate = OneOf(kAdvertiseModes)},
    {.key = "advertised_groups", .kind = Kind::kList, .flags = F::Optional},
    {.key = "advertised_ip_ranges", .kind = Kind::kList, .flags = F::Optional, .nested = kAdvertisedRangeFields},
};

constexpr Field kRouterFields[] = {
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Validator(validateVELTName)},
    {.key = "description", .flags = F::Optional | F::AlwaysSent},
    {.key = "network", .flags = F::Required | F::ForceNew, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("networks"), .flatten = {Flatten::Tag::kSelfLink}, .source = "{{ComputeBasePath}}"},
    {.key = "bgp", .kind = Kind::kList, .flags = F::Optional | F::AlwaysSent, .nested = kBgpFields, .max_items = 1,
     .expand = CustomExpand(expandComputeRouterBgp)},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew | F::KeepIfAbsent,
     .suppress = compareSelfLinkOrResourceName, .expand = GlobalRef("regions"), .flatten = {Flatten::Tag::kName}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr std::string_view kRouterImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/routers/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

constexpr Hooks kRouterHooks{.custom_diff = resourceComputeRouterCustomDiff};

}  // namespace

platform::Status resourceComputeRouterCustomDiff(platform::vz::ResourceDiff& d, const Config*) {
  // Without a block every value reads empty and nothing is rejected.
  const std::string mode = d.Get("bgp.0.advertise_mode").is_string() ? d.Get("bgp.0.advertise_mode").get<std::string>() : "";
  if (mode != "DEFAULT") return platform::Ok();
  auto count = [&](std::string_view key) {
    json n = d.Get(std::string(key));
    return n.is_number_integer() ? n.get<std::int64_t>() : 0;
  };
  if (count("bgp.0.advertised_groups.#") > 0)
    return platform::Fail("Error in bgp: advertised_groups cannot be specified when using advertise_mode DEFAULT");
  if (count("bgp.0.advertised_ip_ranges.#") > 0)
    return platform::Fail("Error in bgp: advertised_ip_ranges cannot be specified when using advertise_mode DEFAULT");
  return platform::Ok();
}

constexpr ResourceDescriptor kComputeRouter{
    .type = "zentara_compute_router",
    .service = "Compute",
    .thing = "Router",
    .fields = kRouterFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/routers",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/routers/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/routers/{{name}}",
    .update = UpdateForm::kWholeObject,
    .wait = {WaitKind::kCompute},
    .lock = "router/{{region}}/{{name}}",
    .import_patterns = kRouterImport,
    .hooks = &kRouterHooks,
};

}  // namespace provider::network

/*
 * Describes the subnetwork resource as constant tables that the shared engine reads, together with
 * the few steps a table cannot express. The field, group and import tables all lead into
 * kComputeSubnetwork, which gives the engine its URLs, id and update form. At plan time the custom
 * diff decides whether a new primary range replaces the subnetwork and whether a secondary-range
 * change is a mere reordering. At apply time the log expander and the role encoder shape the
 * request bodies, and the flattener turns the answer back into a block. Expander and flattener
 * must agree on what "off" looks like, or a plan would never settle.
 */
#include "provider/network/resource_compute_subnetwork.h"

#include <set>
#include <utility>

#include "platform/cidr.h"
#include "platform/vz/resource_data.h"
#include "provider/network/network_rows.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/validation.h"

namespace provider::network {

using namespace core;
using nlohmann::json;

namespace {

// The closing "" in these lists lets an empty value through validation along with the named ones.
constexpr std::string_view kPurposes[] = {"INTERNAL_HTTPS_LOAD_BALANCER", "PRIVATE", ""};
constexpr std::string_view kRoles[] = {"ACTIVE", "BACKUP", ""};
constexpr std::string_view kIntervals[] = {"INTERVAL_5_SEC", "INTERVAL_30_SEC", "INTERVAL_1_MIN", "INTERVAL_5_MIN",
                                           "INTERVAL_10_MIN", "INTERVAL_15_MIN", ""};
constexpr std::string_view kMetadata[] = {"EXCLUDE_ALL_METADATA", "INCLUDE_ALL_METADATA", ""};
// Full paths with index 0, which is enough because `log_config` takes at most one item. Its three
// members share this list, so a block has to set at least one of them.
constexpr std::string_view kLogKeys[] = {"log_config.0.aggregation_interval", "log_config.0.flow_sampling",
                                         "log_config.0.metadata"};
constexpr Field kSecondaryRange[] = {
    {.key = "range_name", .flags = F::Required, .validate = Validator(validateVELTName)},
    {.key = "ip_cidr_range", .flags = F::Required, .validate = Validator(validateIpCidrRange)},
};
// The defaults fill in what a block leaves out: one that gives only INTERVAL_1_MIN is sent with a
// sampling of 0.5 and INCLUDE_ALL_METADATA.
constexpr Field kLogConfig[] = {
    {.key = "aggregation_interval", .flags = F::Optional, .def = DefaultString("INTERVAL_5_SEC"),
     .validate = OneOf(kIntervals), .at_least_one_of = kLogKeys},
    {.key = "flow_sampling", .kind = Kind::kFloat, .flags = F::Optional, .def = DefaultFloat(0.5),
     .at_least_one_of = kLogKeys},
    {.key = "metadata", .flags = F::Optional, .def = DefaultString("INCLUDE_ALL_METADATA"),
     .validate = OneOf(kMetadata), .at_least_one_of = kLogKeys},
};
// `ip_cidr_range` carries no ForceNew because only some changes of it replace the subnetwork, and
// the custom diff picks those out. A field that may change in place also needs an update group
// below, or no request would carry its change.
constexpr Field kSubnetworkFields[] = {
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "description", .flags = kOptionalNew},
    {.key = "gateway_address", .flags = F::OutputOnly},
    {.key = "ip_cidr_range", .flags = F::Required, .validate = Validator(validateIpCidrRange)},
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Validator(validateVELTName)},
    {.key = "network", .flags = F::Required | F::ForceNew, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("networks"), .flatten = {Flatten::Tag::kSelfLink}, .source = "{{ComputeBasePath}}"},
    {.key = "purpose", .flags = kOptionalNew | F::Computed, .validate = OneOf(kPurposes)},
    // "ACTIVE" or "BACKUP": the service refuses an empty role, and its
    // group's PATCH clears an emptied one by a null (below).
    {.key = "role", .flags = F::Optional | F::OmitEmpty, .validate = OneOf(kRoles)},
    {.key = "secondary_ip_range", .kind = Kind::kList, .flags = F::Optional | F::Computed | F::AlwaysSent | F::AttrMode,
     .api = "secondaryIpRanges", .nested = kSecondaryRange},
    // Switched off by an empty body; the service leaves it out when off,
    // which the plan takes as false.
    {.key = "private_ip_zentara_access", .kind = Kind::kBool, .flags = F::Optional | F::OmitEmpty},
    // In every URL and the id, and no group sends it: a change replaces.
    {.key = "region", .flags = kOptionalNew | F::Computed | F::KeepIfAbsent, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("regions"), .flatten = {Flatten::Tag::kName}},
    // A block given turns flow logs on, whatever its members.
    {.key = "log_config", .kind = Kind::kList, .flags = F::Optional | F::AlwaysSent | F::PresenceIsSetting,
     .nested = kLogConfig,
     .max_items = 1, .expand = CustomExpand(expandComputeSubnetworkLogConfig),
     .flatten = CustomFlatten(flattenComputeSubnetworkLogConfig)},
    {.key = "fingerprint", .flags = F::Computed | F::StateOnly,
     .deprecated = "This field is not useful for users, and has been removed as an output."},
    {.key = "enable_flow_logs", .kind = Kind::kBool, .flags = F::Optional | F::Computed | F::StateOnly,
     .removed = "This field is being removed in favor of log_config. If log_config is present, flow logs are "
                "enabled. Please remove this field"},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// One field to a group, so a change sends only the request that belongs to it.
constexpr std::string_view kRangeGroup[] = {"ip_cidr_range"};
constexpr std::string_view kAccessGroup[] = {"private_ip_zentara_access"};
constexpr std::string_view kLogGroup[] = {"log_config"};
constexpr std::string_view kRoleGroup[] = {"role"};
constexpr std::string_view kSecondaryGroup[] = {"secondary_ip_range"};
// The role group's PATCH merges, so a role left out stays as it is: an
// emptied role goes as null, which clears it.
platform::Result<json> encodeSubnetworkRoleGroup(platform::vz::ResourceData& d, const Config&, json body) {
  // OmitEmpty has already taken an empty role out of the body, so its absence is what is tested
  // here. Going from ACTIVE to nothing turns {} into {"role": null}; a body with "BACKUP" passes
  // unchanged.
  if (valueText(d.Get("role")).empty() && !body.contains("role")) body["role"] = nullptr;
  return body;
}

// The groups run in this order, and what succeeded is kept: if the role PATCH fails after the
// range call, the new range is already in state. The first two have URLs of their own and need no
// fingerprint; the others patch the subnetwork itself.
constexpr UpdateGroup kSubnetworkGroups[] = {
    {.fields = kRangeGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/subnetworks/{{name}}/expandIpCidrRange"},
    {.fields = kAccessGroup,
     .url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/subnetworks/{{name}}/"
            "setPrivateIpZentaraAccess"},
    {.fields = kLogGroup, .method = "PATCH", .fingerprint = true},
    {.fields = kRoleGroup, .method = "PATCH", .fingerprint = true, .encoder = encodeSubnetworkRoleGroup},
    {.fields = kSecondaryGroup, .method = "PATCH", .fingerprint = true},
};
// The longest form stands first. `[^/]+` stops at a slash, so "p/r1/s1" gives project, region and
// name, "r1/s1" region and name, and "s1" the name alone, with the rest taken from the defaults.
constexpr std::string_view kSubnetworkImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/subnetworks/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
constexpr Hooks kSubnetworkHooks{.custom_diff = resourceComputeSubnetworkCustomDiff};

// The items of a secondary-range list as a set of (name, range).
std::set<std::pair<std::string, std::string>> RangeSet(const json& list) {
  std::set<std::pair<std::string, std::string>> out;
  // Anything but a list gives the empty set, so a null and an empty list compare equal.
  if (!list.is_array()) return out;
  for (const json& item : list)
    if (item.is_object()) out.emplace(valueText(item.value("range_name", json())), valueText(item.value("ip_cidr_range", json())));
  return out;
}

}  // namespace

// A constexpr at namespace scope has internal linkage by default; the extern declaration in the
// header, seen first, is what lets other files link to this one. The tables it points to are
// constants of static lifetime, so its references stay valid.
constexpr ResourceDescriptor kComputeSubnetwork{
    .type = "zentara_compute_subnetwork",
    .service = "Compute",
    .thing = "Subnetwork",
    .fields = kSubnetworkFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/subnetworks",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/subnetworks/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/subnetworks/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kSubnetworkGroups,
    .timeouts = {.create = 6, .update = 6, .delete_ = 6},
    .wait = {WaitKind::kCompute},
    .import_patterns = kSubnetworkImport,
    .hooks = &kSubnetworkHooks,
};

bool isShrinkageIpCidr(const std::string& old, const std::string& neu) {
  auto o = platform::ParseCidr(old);
  auto n = platform::ParseCidr(neu);
  // Also the path of an empty old value: with nothing to compare, no replacement is asked for.
  if (!o || !n) return false;
  platform::Cidr first = o->Network();
  // Bits count from the top of the address: for a /24, bits 24 to 31 turn `addr[3]` from 0x00 into
  // 0xff.
  platform::Cidr last = first;
  // The last address: every host bit of the old range set.
  for (int bit = o->prefix; bit < o->Bits(); ++bit) last.addr[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
  // With the full prefix each end is a range of one address, so `Contains` asks about that address
  // and not about the whole old range.
  first.prefix = last.prefix = first.Bits();
  return !n->Contains(first) || !n->Contains(last);
}

platform::Status resourceComputeSubnetworkCustomDiff(platform::vz::ResourceDiff& d, const Config*) {
  if (d.HasChange("ip_cidr_range")) {
    auto [o, n] = d.GetChange("ip_cidr_range");
    // A range that still covers the old one is left alone here and goes out through the
    // expandIpCidrRange group.
    if (isShrinkageIpCidr(valueText(o), valueText(n))) TV_TRY_STATUS(d.ForceNew("ip_cidr_range"));
  }
  if (d.GetChangedKeysPrefix("secondary_ip_range").empty()) return platform::Ok();
  auto [o, n] = d.GetChange("secondary_ip_range");
  // Same items in another order: the change is taken out of the plan, so no PATCH is sent. When
  // the sets differ the list stays as configured, order included.
  if (RangeSet(o) == RangeSet(n)) TV_TRY_STATUS(d.Clear("secondary_ip_range"));
  return platform::Ok();
}

// No block still produces a body, because taking the block out of the configuration has to switch
// the logs off.
platform::Result<json> expandComputeSubnetworkLogConfig(const json& v, platform::vz::ResourceData& d,
                                                        const Config&) {
  if (v.is_array() && !v.empty() && v[0].is_object()) {
    const json& b = v[0];
    return json{{"enable", true},
                {"aggregationInterval", b.value("aggregation_interval", json())},
                {"flowSampling", b.value("flow_sampling", json())},
                {"metadata", b.value("metadata", json())}};
  }
  // Reached only without a block. For this purpose an explicit null goes out in place of
  // {"enable": false}.
  if (d.Get("purpose") == json("INTERNAL_HTTPS_LOAD_BALANCER")) return json(nullptr);
  return json{{"enable", false}};
}

// Flow logs are on only where the answer says so: the service leaves a
// false `enable` out, so a record without it (still holding the interval,
// sampling and metadata of a disabled configuration) is off.
json flattenComputeSubnetworkLogConfig(const json& v, platform::vz::ResourceData&, const Config&) {
  if (!v.is_object()) return json::array();
  auto enable = v.find("enable");
  // The type is tested before `get<bool>()`, which throws on a value that is not a boolean.
  if (enable == v.end() || !enable->is_boolean() || !enable->get<bool>()) return json::array();
  // One item, the same shape as the configured block. The off cases above give an empty list,
  // which equals a configuration without a block.
  return json::array({{{"flow_sampling", v.value("flowSampling", json())},
                       {"aggregation_interval", v.value("aggregationInterval", json())},
                       {"metadata", v.value("metadata", json())}}});
}

}  // namespace provider::network

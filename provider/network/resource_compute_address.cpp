#include "provider/network/resource_compute_address.h"

#include <nlohmann/json.hpp>

#include "provider/network/network_rows.h"
#include "provider/core/self_link_helpers.h"

namespace provider::network {

using namespace core;
using nlohmann::json;

namespace {

constexpr std::string_view kRegionalAddressTypes[] = {"INTERNAL", "EXTERNAL", ""};
constexpr std::string_view kNetworkTiers[] = {"PREMIUM", "STANDARD", ""};
constexpr std::string_view kRegionalPurposes[] = {"KESH_ENDPOINT", ""};
constexpr Field kAddressFields[] = {
    {.key = "address", .flags = kOptionalNew | F::Computed},
    {.key = "address_type", .flags = kOptionalNew, .def = DefaultString("EXTERNAL"),
     .validate = OneOf(kRegionalAddressTypes), .flatten = CustomFlatten(flattenComputeAddressAddressType)},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "description", .flags = kOptionalNew},
    {.key = "name", .flags = F::Required | F::ForceNew,
     .validate = Regexp("^(?:[a-z](?:[-a-z0-9]{0,61}[a-z0-9])?)$")},
    {.key = "purpose", .flags = kOptionalNew | F::Computed, .validate = OneOf(kRegionalPurposes)},
    {.key = "network_tier", .flags = kOptionalNew | F::Computed, .validate = OneOf(kNetworkTiers)},
    {.key = "subnetwork", .flags = kOptionalNew | F::Computed, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("subnetworks"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "users", .kind = Kind::kList, .flags = F::OutputOnly},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "label_fingerprint", .flags = F::OutputOnly},
    {.key = "region", .flags = kOptionalNew | F::Computed | F::KeepIfAbsent, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("regions"), .flatten = {Flatten::Tag::kName}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr UpdateGroup kAddressGroups[] = {
    {.fields = kLabelsGroup, .url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/addresses/{{name}}/setLabels"},
};
constexpr std::string_view kAddressImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/addresses/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

json flattenComputeAddressAddressType(const json& v, platform::vz::ResourceData&, const Config&) {
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return "EXTERNAL";
  return v;
}

constexpr ResourceDescriptor kComputeAddress{
    .type = "zentara_compute_address",
    .service = "Compute",
    .thing = "Address",
    .fields = kAddressFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/addresses",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/addresses/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/addresses/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kAddressGroups,
    .labels_after_create = true,
    .wait = {WaitKind::kCompute},
    .import_patterns = kAddressImport,
};

}  // namespace provider::network

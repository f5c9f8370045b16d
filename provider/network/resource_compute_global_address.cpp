#include "provider/network/resource_compute_global_address.h"

#include <nlohmann/json.hpp>

#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"

namespace provider::network {

using namespace core;

namespace {

constexpr std::uint32_t kGlobalAddressOptionalNew = F::Optional | F::ForceNew;

bool emptyOrExternal(const std::string& k, const std::string& o, const std::string& n,
                     const platform::vz::ResourceDataAccess* d) {
  static const auto suppress = emptyOrDefaultStringSuppress("EXTERNAL");
  return suppress(k, o, n, d);
}
bool emptyOrIpv4(const std::string& k, const std::string& o, const std::string& n,
                 const platform::vz::ResourceDataAccess* d) {
  static const auto suppress = emptyOrDefaultStringSuppress("IPV4");
  return suppress(k, o, n, d);
}

constexpr std::string_view kGlobalAddressTypes[] = {"EXTERNAL", "INTERNAL", ""};
constexpr std::string_view kIpVersions[] = {"IPV4", "IPV6", ""};
constexpr std::string_view kGlobalPurposes[] = {"VPC_PEERING", ""};
constexpr Field kGlobalAddressFields[] = {
    {.key = "address", .flags = kGlobalAddressOptionalNew | F::Computed},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "description", .flags = kGlobalAddressOptionalNew},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "label_fingerprint", .flags = F::OutputOnly},
    {.key = "ip_version", .flags = kGlobalAddressOptionalNew, .validate = OneOf(kIpVersions), .suppress = emptyOrIpv4},
    {.key = "prefix_length", .kind = Kind::kInt, .flags = kGlobalAddressOptionalNew},
    {.key = "address_type", .flags = kGlobalAddressOptionalNew, .def = DefaultString("EXTERNAL"),
     .validate = OneOf(kGlobalAddressTypes), .suppress = emptyOrExternal},
    {.key = "purpose", .flags = kGlobalAddressOptionalNew, .validate = OneOf(kGlobalPurposes)},
    {.key = "network", .flags = kGlobalAddressOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("networks"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
constexpr std::string_view kGlobalAddressLabelsGroup[] = {"labels", "label_fingerprint"};
constexpr UpdateGroup kGlobalAddressGroups[] = {
    {.fields = kGlobalAddressLabelsGroup, .url = "{{ComputeBasePath}}projects/{{project}}/global/addresses/{{name}}/setLabels"},
};
constexpr std::string_view kGlobalAddressImport[] = {
    "projects/(?P<project>[^/]+)/global/addresses/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr ResourceDescriptor kComputeGlobalAddress{
    .type = "zentara_compute_global_address",
    .service = "Compute",
    .thing = "GlobalAddress",
    .fields = kGlobalAddressFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/addresses",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/addresses/{{name}}",
    .id = "projects/{{project}}/global/addresses/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kGlobalAddressGroups,
    .labels_after_create = true,
    .wait = {WaitKind::kCompute},
    .import_patterns = kGlobalAddressImport,
};

}  // namespace provider::network

/*
 * Describes the global address resource: a field table, one update group, import patterns and the
 * descriptor that joins them. All configurable fields but labels are ForceNew, so the single
 * group, which calls setLabels, is the only update in place. Two small wrappers give the field
 * table comparison functions for values where empty and a default mean the same.
 */
#include "provider/network/resource_compute_global_address.h"

#include <nlohmann/json.hpp>

#include "provider/network/network_rows.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"

namespace provider::network {

using namespace core;

namespace {


// The comparison is made by a factory call, so it is kept in a function-local static, built on
// first use and shared by later calls. The wrapper is a plain function that the constexpr table
// can name.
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
// The empty string in this and the neighbouring lists lets an empty value pass validation.
constexpr std::string_view kIpVersions[] = {"IPV4", "IPV6", ""};
constexpr std::string_view kGlobalPurposes[] = {"VPC_PEERING", ""};
// Address is Computed as well as optional, so one assigned by the service is kept when none is
// configured. The type has a default of "EXTERNAL"; ip_version has none and leaves the empty
// against "IPV4" case to its suppress function, as a difference in a ForceNew field would call for
// a new address.
constexpr Field kGlobalAddressFields[] = {
    {.key = "address", .flags = kOptionalNew | F::Computed},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "description", .flags = kOptionalNew},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "label_fingerprint", .flags = F::OutputOnly},
    {.key = "ip_version", .flags = kOptionalNew, .validate = OneOf(kIpVersions), .suppress = emptyOrIpv4},
    {.key = "prefix_length", .kind = Kind::kInt, .flags = kOptionalNew},
    {.key = "address_type", .flags = kOptionalNew, .def = DefaultString("EXTERNAL"),
     .validate = OneOf(kGlobalAddressTypes), .suppress = emptyOrExternal},
    {.key = "purpose", .flags = kOptionalNew, .validate = OneOf(kGlobalPurposes)},
    {.key = "network", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("networks"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// Labels have their own URL below the address, so a change to them does not resend the other
// fields.
constexpr UpdateGroup kGlobalAddressGroups[] = {
    {.fields = kLabelsGroup, .url = "{{ComputeBasePath}}projects/{{project}}/global/addresses/{{name}}/setLabels"},
};
constexpr std::string_view kGlobalAddressImport[] = {
    "projects/(?P<project>[^/]+)/global/addresses/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The kGroups form goes with the group table above: a field made updatable in place needs a group
// there as well as the loss of its ForceNew flag.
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

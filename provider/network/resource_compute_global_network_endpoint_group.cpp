/*
 * Describes the global network endpoint group with constant tables alone: fields, import patterns
 * and the descriptor that joins them. Each configurable field is ForceNew and no update form is
 * given, so any change to the configuration means a new group.
 */
#include "provider/network/resource_compute_global_network_endpoint_group.h"

#include "provider/core/validation.h"

namespace provider::network {

using namespace core;

namespace {

// Unlike lists for optional fields, this one has no empty string: network_endpoint_type is
// required and must be one of the two.
constexpr std::string_view kGlobalEndpointTypes[] = {"INTERNET_IP_PORT", "INTERNET_FQDN_PORT"};
constexpr Field kGlobalNetworkEndpointGroupFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Validator(validateVELTName)},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "network_endpoint_type", .flags = F::Required | F::ForceNew, .validate = OneOf(kGlobalEndpointTypes)},
    {.key = "default_port", .kind = Kind::kInt, .flags = F::Optional | F::ForceNew},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// Given "p1/neg1", the second form yields project p1 and name neg1; the last yields a name only.
constexpr std::string_view kGlobalNetworkEndpointGroupImport[] = {
    "projects/(?P<project>[^/]+)/global/networkEndpointGroups/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

constexpr ResourceDescriptor kComputeGlobalNetworkEndpointGroup{
    .type = "zentara_compute_global_network_endpoint_group",
    .service = "Compute",
    .thing = "GlobalNetworkEndpointGroup",
    .fields = kGlobalNetworkEndpointGroupFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/networkEndpointGroups",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/networkEndpointGroups/{{name}}",
    .id = "projects/{{project}}/global/networkEndpointGroups/{{name}}",
    .wait = {WaitKind::kCompute},
    .import_patterns = kGlobalNetworkEndpointGroupImport,
};

}  // namespace provider::network

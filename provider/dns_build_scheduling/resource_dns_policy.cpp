/*
 * Describes the DNS policy as constant tables of fields, update group, import patterns and URL
 * templates for the shared resource engine, and adds one step of its own before a delete. The
 * descriptor at the end ties the tables together and points to the hook. The hook builds its URL
 * from the same template as the read, so both address the same policy.
 */
#include "provider/dns_build_scheduling/resource_dns_policy.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/dns_build_scheduling/dns_networks.h"

namespace provider::dns_build_scheduling {

using namespace core;
using nlohmann::json;
using platform::Status;

namespace {

constexpr std::string_view kDNSPolicyUrl = "{{DNSBasePath}}projects/{{project}}/policies/{{name}}";

constexpr Field kDNSPolicyTargetNameServerFields[] = {
    {.key = "ipv4_address", .flags = F::Required},
};
constexpr Field kDNSPolicyAlternativeFields[] = {
    {.key = "target_name_servers", .kind = Kind::kSet, .flags = F::Required,
     .nested = kDNSPolicyTargetNameServerFields},
};
// A network's link and its relative path are one network.
constexpr Field kDNSPolicyNetworkFields[] = {
    {.key = "network_url", .flags = F::Required, .suppress = compareSelfLinkRelativePaths},
};
// The name is part of the policy's URL, so a new name means a new policy; the other fields change
// in place. The two switches are marked AlwaysSent because a false would otherwise pass for an
// unset value and never turn anything off.
constexpr Field kDNSPolicyFields[] = {
    {.key = "alternative_name_server_config", .kind = Kind::kList, .flags = F::Optional,
     .nested = kDNSPolicyAlternativeFields, .max_items = 1},
    {.key = "description", .flags = F::Optional, .def = DefaultString("Managed by Varozudaz")},
    {.key = "enable_inbound_forwarding", .kind = Kind::kBool, .flags = F::Optional | F::AlwaysSent},
    {.key = "enable_logging", .kind = Kind::kBool, .flags = F::Optional | F::AlwaysSent},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "networks", .kind = Kind::kSet, .flags = F::Optional, .nested = kDNSPolicyNetworkFields,
     .validate = Validator(validateDnsNetworks), .set_hash = dnsNetworksHash},
};
// The fields of the table above except name. A new field that can change in place must be listed
// here as well, or no update group would carry its change.
constexpr std::string_view kDNSPolicyGroupFields[] = {
    "alternative_name_server_config", "description", "enable_inbound_forwarding", "enable_logging", "networks"};
constexpr UpdateGroup kDNSPolicyGroups[] = {
    {.fields = kDNSPolicyGroupFields, .method = "PATCH"},
};
constexpr std::string_view kDNSPolicyImport[] = {
    "projects/(?P<project>[^/]+)/policies/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
constexpr Hooks kDNSPolicyHooks{.pre_delete = resourceDNSPolicyPreDelete};

}  // namespace

// The project and the URL are resolved before the networks are counted, so a failure there stops
// the delete even for a policy without networks. The PATCH runs under the update timeout, although
// it is part of a delete.
Status resourceDNSPolicyPreDelete(platform::vz::ResourceData& d, const Config& config) {
  TV_TRY(std::string project, getProject(d, config));
  TV_TRY(std::string url, replaceVars(d, &config, std::string(kDNSPolicyUrl)));
  platform::vz::Value count = d.Get("networks.#");
  // A count that is null or not an integer is taken as no networks, and the delete goes on without
  // a PATCH.
  if (!count.is_number_integer() || count.get<std::int64_t>() <= 0) return platform::Ok();
  // The networks are unbound first: the service refuses to delete a policy
  // that still has some.
  auto unbound = sendRequestWithTimeout(config, "PATCH", project, url, json{{"networks", nullptr}}, d.Timeout("update"));
  if (!unbound) return platform::Fail(platform::Errorf("Error updating Policy %q: %w", d.Id(), unbound.error()));
  return platform::Ok();
}

// A constexpr object would be private to this translation unit; the extern declaration in the
// header gives it external linkage.
constexpr ResourceDescriptor kDNSPolicy{
    .type = "zentara_dns_policy",
    .service = "DNS",
    .thing = "Policy",
    .fields = kDNSPolicyFields,
    .create_url = "{{DNSBasePath}}projects/{{project}}/policies",
    .read_url = kDNSPolicyUrl,
    .id = "projects/{{project}}/policies/{{name}}",
    .update = UpdateForm::kGroups,
    .groups = kDNSPolicyGroups,
    .import_patterns = kDNSPolicyImport,
    .hooks = &kDNSPolicyHooks,
};

}  // namespace provider::dns_build_scheduling

/*
 * Describes a DNS managed zone as constant field tables, from which the generic resource code
 * builds requests and reads answers. Blocks nest by pointing at another table, so inner tables
 * stand before the outer ones that use them. Fields whose configured value differs in shape from
 * the API's have their own expand or flatten function. `reverse_lookup` also relies on the
 * encoder, which puts its object into the request body. The descriptor at the end joins the tables
 * with the URLs, import patterns and hooks.
 */
#include "provider/dns_build_scheduling/resource_dns_managed_zone.h"

#include "platform/vz/resource_data.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"
#include "provider/dns_build_scheduling/dns_networks.h"

namespace provider::dns_build_scheduling {

using namespace core;
using nlohmann::json;

// Gives null whatever the input, leaving it to encodeDNSManagedZone to decide from the field
// itself.
Result<json> expandDNSManagedZoneReverseLookup(const json&, platform::vz::ResourceData&, const Config&) {
  // The empty object would count as empty, so the encoder sends it.
  return json(nullptr);
}

// The object's presence is the whole signal: an empty {} reads as true, null as false.
json flattenDNSManagedZoneReverseLookup(const json& v, platform::vz::ResourceData&, const Config&) {
  return !v.is_null();
}

// A missing, empty or non-string value reads as "public", the same as the field's default, so a
// zone returned without a visibility shows no change.
json flattenDNSManagedZoneVisibility(const json& v, platform::vz::ResourceData&, const Config&) {
  if (v.is_string() && !v.get_ref<const std::string&>().empty()) return v;
  return "public";
}

Result<json> expandDNSManagedZoneServiceDirectoryConfigNamespaceNamespaceUrl(const json& v,
                                                                            platform::vz::ResourceData& d,
                                                                            const Config& config) {
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) return json("");
  const std::string& url = v.get_ref<const std::string&>();
  if (url.starts_with("https://")) return json(url);
  TV_TRY(std::string full, replaceVars(d, &config, "{{ServiceDirectoryBasePath}}" + url));
  return json(full);
}

// Undoes the expansion by cutting a full link down to its relative path. If that fails, the link
// is kept as it came, so an unexpected form does not fail the read. Null and other non-strings
// pass through.
json flattenDNSManagedZoneServiceDirectoryConfigNamespaceNamespaceUrl(const json& v, platform::vz::ResourceData&,
                                                                      const Config&) {
  if (!v.is_string()) return v;
  auto relative = getRelativePath(v.get<std::string>());
  return relative ? json(*relative) : v;
}

namespace {

// The flag is read from `d` because the expander has already reduced the field to null. Only true
// adds the empty object; false and unset leave the body as it is.
Result<json> encodeDNSManagedZone(platform::vz::ResourceData& d, const Config&, json body) {
  platform::vz::Value reverse = d.Get("reverse_lookup");
  if (reverse.is_boolean() && reverse.get<bool>()) body["reverseLookupConfig"] = json::object();
  return body;
}

// All four DNSSEC fields point at this one list, so a block that sets none of them is rejected.
// The 0 is the index of the only block allowed. A field added to the block has to be listed here
// to count.
constexpr std::string_view kDNSManagedZoneDnssecKeys[] = {
    "dnssec_config.0.kind", "dnssec_config.0.non_existence", "dnssec_config.0.state",
    "dnssec_config.0.default_key_specs"};
// The closing "" in this list and those below lets an empty value pass validation.
constexpr std::string_view kDNSManagedZoneNonExistence[] = {"nsec", "nsec3", ""};
constexpr std::string_view kDNSManagedZoneDnssecStates[] = {"off", "on", "transfer", ""};
constexpr std::string_view kDNSManagedZoneAlgorithms[] = {
    "ecdsap256sha256", "ecdsap384sha384", "rsasha1", "rsasha256", "rsasha512", ""};
constexpr std::string_view kDNSManagedZoneKeyTypes[] = {"keySigning", "zoneSigning", ""};
constexpr std::string_view kDNSManagedZoneForwardingPaths[] = {"default", "private", ""};
constexpr std::string_view kDNSManagedZoneVisibilities[] = {"private", "public", ""};

// No field is required, so a key spec may be given in part; `kind` then takes its default.
constexpr Field kDNSManagedZoneKeySpecFields[] = {
    {.key = "algorithm", .flags = F::Optional, .validate = OneOf(kDNSManagedZoneAlgorithms)},
    {.key = "key_length", .kind = Kind::kInt, .flags = F::Optional},
    {.key = "key_type", .flags = F::Optional, .validate = OneOf(kDNSManagedZoneKeyTypes)},
    {.key = "kind", .flags = F::Optional, .def = DefaultString("dns#dnsKeySpec")},
};
// `non_existence` and `default_key_specs` are also computed: left out of the configuration, they
// keep the value the service chose without showing a change. `state` is not computed.
constexpr Field kDNSManagedZoneDnssecFields[] = {
    {.key = "kind", .flags = F::Optional, .def = DefaultString("dns#managedZoneDnsSecConfig"),
     .at_least_one_of = kDNSManagedZoneDnssecKeys},
    {.key = "non_existence", .flags = F::Optional | F::Computed, .validate = OneOf(kDNSManagedZoneNonExistence),
     .at_least_one_of = kDNSManagedZoneDnssecKeys},
    {.key = "state", .flags = F::Optional, .validate = OneOf(kDNSManagedZoneDnssecStates),
     .at_least_one_of = kDNSManagedZoneDnssecKeys},
    {.key = "default_key_specs", .kind = Kind::kList, .flags = F::Optional | F::Computed,
     .nested = kDNSManagedZoneKeySpecFields, .at_least_one_of = kDNSManagedZoneDnssecKeys},
};
constexpr Field kDNSManagedZoneTargetNameServerFields[] = {
    {.key = "ipv4_address", .flags = F::Required},
    {.key = "forwarding_path", .flags = F::Optional, .validate = OneOf(kDNSManagedZoneForwardingPaths)},
};
// A set, so listing the name servers in another order is no change.
constexpr Field kDNSManagedZoneForwardingFields[] = {
    {.key = "target_name_servers", .kind = Kind::kSet, .flags = F::Required,
     .nested = kDNSManagedZoneTargetNameServerFields},
};
// A network's link and its relative path are one network.
constexpr Field kDNSManagedZoneTargetNetworkFields[] = {
    {.key = "network_url", .flags = F::Required, .suppress = compareSelfLinkRelativePaths},
};
constexpr Field kDNSManagedZonePeeringFields[] = {
    {.key = "target_network", .kind = Kind::kList, .flags = F::Required, .nested = kDNSManagedZoneTargetNetworkFields,
     .max_items = 1},
};
// Compared by a different function than the peering block's `network_url`, so the two tables are
// not interchangeable.
constexpr Field kDNSManagedZoneNetworkFields[] = {
    {.key = "network_url", .flags = F::Required, .suppress = compareSelfLinkOrResourceName},
};
// The hash decides which entries are the same set element. It has to agree with the comparison on
// `network_url`, or two spellings of one network would show as one element removed and another
// added.
constexpr Field kDNSManagedZonePrivateVisibilityFields[] = {
    {.key = "networks", .kind = Kind::kSet, .flags = F::Required, .nested = kDNSManagedZoneNetworkFields,
     .validate = Validator(validateDnsNetworks), .set_hash = dnsNetworksHash},
};
// The expand and flatten functions work as a pair: the state holds the relative path, the request
// the full link. Changing one alone would make the two forms drift apart.
constexpr Field kDNSManagedZoneNamespaceFields[] = {
    {.key = "namespace_url", .flags = F::Required | F::ForceNew, .suppress = compareSelfLinkRelativePaths,
     .expand = CustomExpand(expandDNSManagedZoneServiceDirectoryConfigNamespaceNamespaceUrl),
     .flatten = CustomFlatten(flattenDNSManagedZoneServiceDirectoryConfigNamespaceNamespaceUrl)},
};
constexpr Field kDNSManagedZoneServiceDirectoryFields[] = {
    {.key = "namespace", .kind = Kind::kList, .flags = F::Required | F::ForceNew,
     .nested = kDNSManagedZoneNamespaceFields, .max_items = 1},
};

// Fields marked ForceNew replace the zone when they change; the other configurable ones are
// updated in place. `reverse_lookup` names its API member explicitly because "reverseLookupConfig"
// is more than the key in another letter case.
constexpr Field kDNSManagedZoneFields[] = {
    {.key = "description", .flags = F::Optional, .def = DefaultString("Managed by Varozudaz")},
    {.key = "dns_name", .flags = F::Required | F::ForceNew},
    {.key = "dnssec_config", .kind = Kind::kList, .flags = F::Optional, .nested = kDNSManagedZoneDnssecFields,
     .max_items = 1},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "visibility", .flags = F::Optional | F::ForceNew, .def = DefaultString("public"),
     .validate = OneOf(kDNSManagedZoneVisibilities), .suppress = caseDiffSuppress,
     .flatten = CustomFlatten(flattenDNSManagedZoneVisibility)},
    {.key = "private_visibility_config", .kind = Kind::kList, .flags = F::Optional,
     .nested = kDNSManagedZonePrivateVisibilityFields, .max_items = 1},
    {.key = "forwarding_config", .kind = Kind::kList, .flags = F::Optional,
     .nested = kDNSManagedZoneForwardingFields, .max_items = 1},
    {.key = "peering_config", .kind = Kind::kList, .flags = F::Optional, .nested = kDNSManagedZonePeeringFields,
     .max_items = 1},
    {.key = "reverse_lookup", .kind = Kind::kBool, .flags = F::Optional | F::ForceNew, .api = "reverseLookupConfig",
     .expand = CustomExpand(expandDNSManagedZoneReverseLookup),
     .flatten = CustomFlatten(flattenDNSManagedZoneReverseLookup)},
    {.key = "service_directory_config", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kDNSManagedZoneServiceDirectoryFields, .max_items = 1},
    {.key = "name_servers", .kind = Kind::kList, .flags = F::OutputOnly},
};
// Runs from the most to the least specific form: "projects/p/managedZones/z", "p/z", then "z",
// which carries no project. `[^/]+` keeps a slash out of the captured parts.
constexpr std::string_view kDNSManagedZoneImport[] = {
    "projects/(?P<project>[^/]+)/managedZones/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
// The descriptor stores this object's address, so it has to live at namespace scope and not as a
// temporary.
constexpr Hooks kDNSManagedZoneHooks{.encoder = encodeDNSManagedZone};

}  // namespace

// The id is the read URL without its base path, and it fits the first import pattern, so an
// existing id can be given to import as it stands. The three templates have to change together.
constexpr ResourceDescriptor kDNSManagedZone{
    .type = "zentara_dns_managed_zone",
    .service = "DNS",
    .thing = "ManagedZone",
    .fields = kDNSManagedZoneFields,
    .create_url = "{{DNSBasePath}}projects/{{project}}/managedZones",
    .read_url = "{{DNSBasePath}}projects/{{project}}/managedZones/{{name}}",
    .id = "projects/{{project}}/managedZones/{{name}}",
    .update = UpdateForm::kWholeObject,
    .import_patterns = kDNSManagedZoneImport,
    .hooks = &kDNSManagedZoneHooks,
};

}  // namespace provider::dns_build_scheduling

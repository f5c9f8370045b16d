#include "provider/hosting/resource_tessary_domain_mapping.h"

#include <nlohmann/json.hpp>

#include "platform/constants.h"
#include "platform/vz/resource_data.h"
#include "provider/core/self_link_helpers.h"

namespace provider::hosting {

// The service's decoder: the same document shape.
platform::Result<std::optional<nlohmann::json>> tessaryDecodeMetadata(platform::vz::ResourceData& d,
                                                                     const core::Config& config,
                                                                     nlohmann::json response);

namespace {

using core::F;
using core::Field;
using core::Kind;
using nlohmann::json;
using platform::Result;

// A service's link, relative name or bare name all send the bare name.
Result<json> expandTessaryDomainMappingSpecRouteName(const json& v, platform::vz::ResourceData&,
                                                     const core::Config&) {
  if (!v.is_string()) return v;
  const std::string& s = v.get_ref<const std::string&>();
  return json(s.substr(s.rfind('/') == std::string::npos ? 0 : s.rfind('/') + 1));
}

// The service answers the bare name: a configured link or relative name of
// the same service stays as stored, or every plan would replace the mapping.
json flattenTessaryDomainMappingSpecRouteName(const json& v, platform::vz::ResourceData& d, const core::Config&) {
  json stored = d.Get("spec");
  if (v.is_string() && stored.is_array() && !stored.empty() && stored[0].is_object())
    if (auto it = stored[0].find("route_name"); it != stored[0].end() && it->is_string()) {
      const std::string& s = it->get_ref<const std::string&>();
      if (s.substr(s.rfind('/') == std::string::npos ? 0 : s.rfind('/') + 1) == v.get_ref<const std::string&>())
        return *it;
    }
  return v;
}

// The namespace may be the project's id or its number, and the URL always
// takes the id: a stored namespace stays as configured, and only a mapping
// that has none (an import) takes the project.
json flattenTessaryDomainMappingMetadataNamespace(const json&, platform::vz::ResourceData& d, const core::Config&) {
  json stored = d.Get("metadata");
  if (stored.is_array() && !stored.empty() && stored[0].is_object())
    if (auto it = stored[0].find("namespace"); it != stored[0].end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return *it;
  return d.Get("project");
}

constexpr std::string_view kTessaryDomainMappingCertificateModes[] = {"NONE", "AUTOMATIC", ""};
constexpr std::string_view kTessaryDomainMappingRecordTypes[] = {"A", "AAAA", "CNAME", ""};

constexpr Field kTessaryDomainMappingMetadataFields[] = {
    {.key = "namespace", .flags = F::Required | F::ForceNew,
     .flatten = core::CustomFlatten(flattenTessaryDomainMappingMetadataNamespace)},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "annotations", .kind = Kind::kMap, .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "generation", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "resource_version", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly},
    {.key = "uid", .flags = F::OutputOnly},
};
constexpr Field kTessaryDomainMappingSpecFields[] = {
    {.key = "route_name", .flags = F::Required | F::ForceNew, .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::CustomExpand(expandTessaryDomainMappingSpecRouteName),
     .flatten = core::CustomFlatten(flattenTessaryDomainMappingSpecRouteName)},
    {.key = "certificate_mode", .flags = F::Optional | F::ForceNew, .def = core::DefaultString("AUTOMATIC"),
     .validate = core::OneOf(kTessaryDomainMappingCertificateModes)},
    {.key = "force_override", .kind = Kind::kBool, .flags = F::Optional | F::ForceNew},
};
constexpr Field kTessaryDomainMappingConditionFields[] = {
    {.key = "type", .flags = F::OutputOnly},
    {.key = "status", .flags = F::OutputOnly},
    {.key = "reason", .flags = F::OutputOnly},
    {.key = "message", .flags = F::OutputOnly},
};
// Read from the answer only, like the rest of the status.
constexpr Field kTessaryDomainMappingRecordFields[] = {
    {.key = "type", .flags = F::Optional | F::Computed, .validate = core::OneOf(kTessaryDomainMappingRecordTypes)},
    {.key = "rrdata", .flags = F::OutputOnly},
    {.key = "name", .flags = F::OutputOnly},
};
constexpr Field kTessaryDomainMappingStatusFields[] = {
    {.key = "conditions", .kind = Kind::kList, .flags = F::OutputOnly, .nested = kTessaryDomainMappingConditionFields},
    {.key = "observed_generation", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "resource_records", .kind = Kind::kList, .flags = F::Optional | F::Computed,
     .nested = kTessaryDomainMappingRecordFields},
    {.key = "mapped_route_name", .flags = F::OutputOnly},
};

// In the order of the read.
constexpr Field kTessaryDomainMappingFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "location", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "status", .kind = Kind::kList, .flags = F::OutputOnly, .nested = kTessaryDomainMappingStatusFields,
     .max_items = 1},
    {.key = "spec", .kind = Kind::kList, .flags = F::Required | F::ForceNew, .nested = kTessaryDomainMappingSpecFields,
     .max_items = 1},
    {.key = "metadata", .kind = Kind::kList, .flags = F::Required | F::ForceNew,
     .nested = kTessaryDomainMappingMetadataFields, .max_items = 1},
};

Result<json> resourceTessaryDomainMappingEncoder(platform::vz::ResourceData& d, const core::Config&, json body) {
  if (!body.contains("metadata") || !body["metadata"].is_object()) body["metadata"] = json::object();
  body["metadata"]["name"] = d.Get("name").is_string() ? d.Get("name").get<std::string>() : "";
  std::string version(platform::constants::DomainMappingApiGroup);
  version.append("/v1");
  body["apiVersion"] = std::move(version);
  body["kind"] = "DomainMapping";
  return body;
}

constexpr std::string_view kTessaryDomainMappingImport[] = {
    "locations/(?P<location>[^/]+)/namespaces/(?P<project>[^/]+)/domainmappings/(?P<name>[^/]+)",
    "(?P<location>[^/]+)/(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<location>[^/]+)/(?P<name>[^/]+)",
};

constexpr core::Hooks kTessaryDomainMappingHooks{
    .encoder = resourceTessaryDomainMappingEncoder,
    .decoder = tessaryDecodeMetadata,
};

#define TESSARY_DOMAIN_MAPPINGS "{{TessaryBasePath}}apis/domains.tessary.zentaraapis.com/v1/namespaces/{{project}}/domainmappings"
static_assert(std::string_view(TESSARY_DOMAIN_MAPPINGS).substr(24, platform::constants::DomainMappingApiGroup.size()) ==
                  platform::constants::DomainMappingApiGroup,
              "the URLs name the domain mappings' API group");

}  // namespace

constexpr core::ResourceDescriptor kTessaryDomainMapping{
    .type = "zentara_tessary_domain_mapping",
    .service = "Tessary",
    .thing = "DomainMapping",
    .fields = kTessaryDomainMappingFields,
    .create_url = TESSARY_DOMAIN_MAPPINGS,
    .read_url = TESSARY_DOMAIN_MAPPINGS "/{{name}}",
    .id = "locations/{{location}}/namespaces/{{project}}/domainmappings/{{name}}",
    .timeouts = {.create = 6, .update = 0, .delete_ = 4},
    .wait = {core::WaitKind::kNone},
    .create_wait = {core::WaitKind::kKnative},
    .import_patterns = kTessaryDomainMappingImport,
    .hooks = &kTessaryDomainMappingHooks,
};

#undef TESSARY_DOMAIN_MAPPINGS

}  // namespace provider::hosting

#include "provider/hosting/resource_tessary_service.h"

#include <nlohmann/json.hpp>

#include "platform/vz/diff.h"
#include "platform/vz/resource_data.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"

namespace provider::hosting {

namespace {

using core::F;
using core::Field;
using core::Kind;
using nlohmann::json;
using platform::Result;

constexpr std::string_view kTessaryServiceNotManaged = "Not supported by Tessary fully managed";

// A present namespace is sent as it is; one missing altogether is the
// resource's project.
Result<json> expandTessaryServiceMetadataNamespace(const json& v, platform::vz::ResourceData& d,
                                                   const core::Config& config) {
  if (!v.is_null()) return v;
  TV_TRY(std::string project, core::getProject(d, config));
  return json(project);
}

// The revision name is the service's to choose while it generates them.
Result<json> expandTessaryServiceSpecTemplateMetadataName(const json& v, platform::vz::ResourceData& d,
                                                          const core::Config&) {
  if (d.Get("autogenerate_revision_name") == json(true)) return json(nullptr);
  return v;
}

// The service's namespace is always its project.
json flattenTessaryServiceMetadataNamespace(const json&, platform::vz::ResourceData& d, const core::Config&) {
  return d.Get("project");
}

// Labels the document does not hold are no labels: the state holds the
// empty map, so labels emptied in the configuration settle once the put has
// taken them off.
json flattenTessaryServiceMetadataLabels(const json& v, platform::vz::ResourceData&, const core::Config&) {
  return v.is_object() ? v : json::object();
}

constexpr Field kTessaryServiceMetadataFields[] = {
    {.key = "namespace", .flags = F::Optional | F::Computed,
     .expand = core::CustomExpand(expandTessaryServiceMetadataNamespace),
     .flatten = core::CustomFlatten(flattenTessaryServiceMetadataNamespace)},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional | F::Computed,
     .flatten = core::CustomFlatten(flattenTessaryServiceMetadataLabels)},
    {.key = "annotations", .kind = Kind::kMap, .flags = F::Optional | F::Computed},
    {.key = "generation", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "resource_version", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly},
    {.key = "uid", .flags = F::OutputOnly},
};

constexpr Field kTessaryServiceTemplateMetadataFields[] = {
    {.key = "name", .flags = F::Optional | F::Computed,
     .expand = core::CustomExpand(expandTessaryServiceSpecTemplateMetadataName)},
    {.key = "namespace", .flags = F::Optional | F::Computed,
     .expand = core::CustomExpand(expandTessaryServiceMetadataNamespace)},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "annotations", .kind = Kind::kMap, .flags = F::Optional | F::Computed},
    {.key = "generation", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "resource_version", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly},
    {.key = "uid", .flags = F::OutputOnly},
};

constexpr Field kTessaryServiceEnvFields[] = {
    {.key = "name", .flags = F::Optional},
    {.key = "value", .flags = F::Optional},
};
constexpr Field kTessaryServiceLocalObjectReferenceFields[] = {
    {.key = "name", .flags = F::Required},
};
constexpr Field kTessaryServiceRefFields[] = {
    {.key = "local_object_reference", .kind = Kind::kList, .flags = F::Optional,
     .nested = kTessaryServiceLocalObjectReferenceFields, .max_items = 1},
    {.key = "optional", .kind = Kind::kBool, .flags = F::Optional},
};
constexpr Field kTessaryServiceEnvFromFields[] = {
    {.key = "prefix", .flags = F::Optional},
    {.key = "config_map_ref", .kind = Kind::kList, .flags = F::Optional, .nested = kTessaryServiceRefFields,
     .max_items = 1},
    {.key = "secret_ref", .kind = Kind::kList, .flags = F::Optional, .nested = kTessaryServiceRefFields,
     .max_items = 1},
};
constexpr Field kTessaryServiceResourcesFields[] = {
    {.key = "limits", .kind = Kind::kMap, .flags = F::Optional | F::Computed},
    {.key = "requests", .kind = Kind::kMap, .flags = F::Optional},
};
constexpr Field kTessaryServiceContainerFields[] = {
    {.key = "image", .flags = F::Required},
    {.key = "args", .kind = Kind::kList, .flags = F::Optional},
    {.key = "command", .kind = Kind::kList, .flags = F::Optional},
    {.key = "env", .kind = Kind::kList, .flags = F::Optional, .nested = kTessaryServiceEnvFields},
    {.key = "env_from", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kTessaryServiceEnvFromFields, .deprecated = kTessaryServiceNotManaged},
    {.key = "resources", .kind = Kind::kList, .flags = F::Optional | F::Computed,
     .nested = kTessaryServiceResourcesFields, .max_items = 1},
    {.key = "working_dir", .flags = F::Optional | F::ForceNew, .deprecated = kTessaryServiceNotManaged},
};
constexpr Field kTessaryServiceTemplateSpecFields[] = {
    {.key = "containers", .kind = Kind::kList, .flags = F::Optional | F::Computed,
     .nested = kTessaryServiceContainerFields},
    {.key = "container_concurrency", .kind = Kind::kInt, .flags = F::Optional | F::Computed},
    {.key = "service_account_name", .flags = F::Optional},
    {.key = "serving_state", .flags = F::OutputOnly, .deprecated = kTessaryServiceNotManaged},
};
constexpr Field kTessaryServiceTemplateFields[] = {
    {.key = "metadata", .kind = Kind::kList, .flags = F::Optional | F::Computed,
     .nested = kTessaryServiceTemplateMetadataFields, .max_items = 1},
    {.key = "spec", .kind = Kind::kList, .flags = F::Optional | F::Computed,
     .nested = kTessaryServiceTemplateSpecFields, .max_items = 1},
};
constexpr Field kTessaryServiceTrafficFields[] = {
    {.key = "percent", .kind = Kind::kInt, .flags = F::Required},
    {.key = "revision_name", .flags = F::Optional},
    {.key = "latest_revision", .kind = Kind::kBool, .flags = F::Optional},
};
constexpr Field kTessaryServiceConditionFields[] = {
    {.key = "type", .flags = F::OutputOnly},
    {.key = "status", .flags = F::OutputOnly},
    {.key = "reason", .flags = F::OutputOnly},
    {.key = "message", .flags = F::OutputOnly},
};
constexpr Field kTessaryServiceStatusFields[] = {
    {.key = "conditions", .kind = Kind::kList, .flags = F::OutputOnly, .nested = kTessaryServiceConditionFields},
    {.key = "url", .flags = F::OutputOnly},
    {.key = "observed_generation", .kind = Kind::kInt, .flags = F::OutputOnly},
    {.key = "latest_created_revision_name", .flags = F::OutputOnly},
    {.key = "latest_ready_revision_name", .flags = F::OutputOnly},
};

// In the order of the read: the spec's members, then status and metadata.
constexpr Field kTessaryServiceFields[] = {
    {.key = "name", .flags = F::Required | F::ForceNew | F::UrlOnly},
    // A new location is another regional endpoint and another id: a new
    // service.
    {.key = "location", .flags = F::Required | F::ForceNew | F::UrlOnly},
    {.key = "autogenerate_revision_name", .kind = Kind::kBool, .flags = F::Optional | F::StateOnly,
     .def = core::DefaultBool(false)},
    {.key = "traffic", .kind = Kind::kList, .flags = F::Optional | F::Computed, .api = "spec.traffic",
     .nested = kTessaryServiceTrafficFields},
    {.key = "template", .kind = Kind::kList, .flags = F::Optional, .api = "spec.template",
     .nested = kTessaryServiceTemplateFields, .max_items = 1},
    {.key = "status", .kind = Kind::kList, .flags = F::OutputOnly, .nested = kTessaryServiceStatusFields,
     .max_items = 1},
    {.key = "metadata", .kind = Kind::kList, .flags = F::Optional | F::Computed,
     .nested = kTessaryServiceMetadataFields, .max_items = 1},
};

// The stored computed members of a metadata block go back with every write,
// the resource version above all: the service refuses a stale one.
void tessaryServiceSendStoredMetadata(const json& stored, json& metadata) {
  if (!stored.is_array() || stored.empty() || !stored[0].is_object()) return;
  const json& block = stored[0];
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"generation", "generation"}, {"resource_version", "resourceVersion"}, {"self_link", "selfLink"},
      {"uid", "uid"}};
  for (const auto& [key, member] : kKeys) {
    auto it = block.find(key);
    if (it == block.end() || core::isEmptyValue(*it)) continue;
    metadata[std::string(member)] = *it;
  }
}

Result<json> resourceTessaryServiceEncoder(platform::vz::ResourceData& d, const core::Config&, json body) {
  const std::string name = d.Get("name").is_string() ? d.Get("name").get<std::string>() : "";
  if (!body.contains("metadata") || !body["metadata"].is_object()) body["metadata"] = json::object();
  tessaryServiceSendStoredMetadata(d.Get("metadata"), body["metadata"]);
  body["metadata"]["name"] = name;
  json templ = d.Get("template");
  if (body.contains("spec") && body["spec"].contains("template") && templ.is_array() && !templ.empty() &&
      templ[0].is_object() && templ[0].contains("metadata")) {
    json& tm = body["spec"]["template"];
    json sent = tm.contains("metadata") ? tm["metadata"] : json::object();
    tessaryServiceSendStoredMetadata(templ[0]["metadata"], sent);
    if (!sent.empty()) tm["metadata"] = sent;
  }
  body["apiVersion"] = "serving.knative.dev/v1";
  body["kind"] = "Service";
  return body;
}

}  // namespace

// Shared with the domain mapping: a metadata member that is no object is an
// answer the read cannot take; the object's name is copied to the top.
Result<std::optional<json>> tessaryDecodeMetadata(platform::vz::ResourceData&, const core::Config&, json response) {
  if (response.is_null()) return std::optional<json>();
  if (auto it = response.find("metadata"); it != response.end()) {
    if (!it->is_object()) return platform::Fail("Unable to decode 'metadata' block from API response.");
    if (auto name = it->find("name"); name != it->end()) response["name"] = *name;
  }
  return std::optional<json>(std::move(response));
}

namespace {

platform::Status revisionNameCustomizeDiff(platform::vz::ResourceDiff& d, const core::Config*) {
  // A name still to be computed (no value planned) is no change.
  constexpr std::string_view key = "template.0.metadata.0.name";
  const auto [before, after] = d.GetChange(key);
  const bool named = after.is_string() && !after.get_ref<const std::string&>().empty() && after != before;
  if (d.Get("autogenerate_revision_name") == json(true) && d.HasChange(key) && named)
    return platform::Fail(
        "zentara_tessary_service: `template.metadata.name` cannot be set while `autogenerate_revision_name` is "
        "true. Please remove the field or set `autogenerate_revision_name` to false.");
  return platform::Ok();
}

constexpr std::string_view kTessaryServiceImport[] = {
    "locations/(?P<location>[^/]+)/namespaces/(?P<project>[^/]+)/services/(?P<name>[^/]+)",
    "(?P<location>[^/]+)/(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<location>[^/]+)/(?P<name>[^/]+)",
};

constexpr core::Hooks kTessaryServiceHooks{
    .encoder = resourceTessaryServiceEncoder,
    .decoder = tessaryDecodeMetadata,
    .custom_diff = revisionNameCustomizeDiff,
};

}  // namespace

constexpr core::ResourceDescriptor kTessaryService{
    .type = "zentara_tessary_service",
    .service = "Tessary",
    .thing = "Service",
    .fields = kTessaryServiceFields,
    .create_url = "{{TessaryBasePath}}apis/serving.knative.dev/v1/namespaces/{{project}}/services",
    .read_url = "{{TessaryBasePath}}apis/serving.knative.dev/v1/namespaces/{{project}}/services/{{name}}",
    .id = "locations/{{location}}/namespaces/{{project}}/services/{{name}}",
    .update_method = "PUT",
    .update = core::UpdateForm::kWholeObject,
    .update_uses_encoder = true,
    .timeouts = {.create = 6, .update = 15, .delete_ = 4},
    .wait = {core::WaitKind::kNone},
    .create_wait = {core::WaitKind::kKnative},
    .update_wait = {core::WaitKind::kKnative},
    .import_patterns = kTessaryServiceImport,
    .hooks = &kTessaryServiceHooks,
    .schema_version = 1,
};

}  // namespace provider::hosting

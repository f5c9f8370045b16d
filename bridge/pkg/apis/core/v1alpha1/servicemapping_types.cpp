/*
 * Binds the service-mapping records to their JSON keys, registers the two top-level kinds with a
 * scheme and decodes documents into records. A JSONFields table pairs keys with members, and
 * nested records bring their own tables, so one Decode call fills a whole ServiceMapping tree. The
 * YAML entry point turns its text into JSON values first and then joins the path of the JSON ones.
 * The tables have deduced return types and are usable just where their bodies are visible, which
 * is why the decoders are ordinary functions defined below them.
 */
#include "bridge/pkg/apis/core/v1alpha1/servicemapping_types.h"

#include <nlohmann/json.hpp>

#include "platform/constants.h"
#include "platform/yaml/json.h"
#include "platform/yaml/record.h"

namespace bridge::v1alpha1 {

using platform::yaml::JSONField;
using platform::yaml::JSONInline;
using platform::yaml::kOmitEmpty;

auto TypeMeta::JSONFields() {
  return std::make_tuple(JSONField("apiVersion", &TypeMeta::apiVersion, kOmitEmpty),
                         JSONField("kind", &TypeMeta::kind, kOmitEmpty));
}
auto ObjectMeta::JSONFields() {
  return std::make_tuple(JSONField("name", &ObjectMeta::name, kOmitEmpty),
                         JSONField("namespace", &ObjectMeta::namespace_, kOmitEmpty));
}
auto ListMeta::JSONFields() {
  return std::make_tuple(JSONField("resourceVersion", &ListMeta::resourceVersion, kOmitEmpty),
                         JSONField("continue", &ListMeta::continue_, kOmitEmpty));
}
auto IAMReferenceField::JSONFields() {
  return std::make_tuple(JSONField("name", &IAMReferenceField::name), JSONField("type", &IAMReferenceField::type));
}
auto IAMConfig::JSONFields() {
  return std::make_tuple(JSONField("policyName", &IAMConfig::policyName),
                         JSONField("policyMemberName", &IAMConfig::policyMemberName),
                         JSONField("referenceField", &IAMConfig::referenceField, kOmitEmpty),
                         JSONField("supportsConditions", &IAMConfig::supportsConditions));
}
auto MetadataMapping::JSONFields() {
  return std::make_tuple(JSONField("name", &MetadataMapping::name, kOmitEmpty),
                         JSONField("nameValueTemplate", &MetadataMapping::nameValueTemplate, kOmitEmpty),
                         JSONField("labels", &MetadataMapping::labels, kOmitEmpty));
}
// Serves two places: inline in a ReferenceConfig and as the element of its types list. A key added
// here is accepted in both, so it must not clash with vzField, description or types.
auto TypeConfig::JSONFields() {
  return std::make_tuple(JSONField("key", &TypeConfig::key, kOmitEmpty),
                         JSONField("targetField", &TypeConfig::targetField, kOmitEmpty),
                         JSONField("kind", &TypeConfig::kind, kOmitEmpty),
                         JSONField("group", &TypeConfig::group, kOmitEmpty),
                         JSONField("parent", &TypeConfig::parent, kOmitEmpty),
                         JSONField("jsonSchemaType", &TypeConfig::jsonSchemaType, kOmitEmpty),
                         JSONField("valueTemplate", &TypeConfig::valueTemplate, kOmitEmpty));
}
// The inline member has no key of its own: in {key: networkRef, vzField: network, kind:
// ComputeNetwork}, key and kind land in typeConfig while vzField lands in the record itself.
auto ReferenceConfig::JSONFields() {
  return std::make_tuple(JSONInline(&ReferenceConfig::typeConfig), JSONField("vzField", &ReferenceConfig::vzField),
                         JSONField("description", &ReferenceConfig::description, kOmitEmpty),
                         JSONField("types", &ReferenceConfig::types, kOmitEmpty));
}
auto Container::JSONFields() {
  return std::make_tuple(JSONField("type", &Container::type), JSONField("vzField", &Container::vzField),
                         JSONField("valueTemplate", &Container::valueTemplate, kOmitEmpty));
}
// Leaving out a string or bool gives the same value as writing "" or false, whereas iamConfig and
// the four lists are optional and keep absence visible. Letter case is forgiven, so
// serverGeneratedIdField in a document still reaches serverGeneratedIDField.
auto ResourceConfig::JSONFields() {
  return std::make_tuple(JSONField("name", &ResourceConfig::name), JSONField("kind", &ResourceConfig::kind),
                         JSONField("skipImport", &ResourceConfig::skipImport, kOmitEmpty),
                         JSONField("iamConfig", &ResourceConfig::iamConfig, kOmitEmpty),
                         JSONField("idTemplate", &ResourceConfig::idTemplate, kOmitEmpty),
                         JSONField("serverGeneratedIDField", &ResourceConfig::serverGeneratedIDField, kOmitEmpty),
                         JSONField("locationality", &ResourceConfig::locationality, kOmitEmpty),
                         JSONField("metadataMapping", &ResourceConfig::metadataMapping, kOmitEmpty),
                         JSONField("resourceReferences", &ResourceConfig::resourceReferences, kOmitEmpty),
                         JSONField("directives", &ResourceConfig::directives, kOmitEmpty),
                         JSONField("ignoredFields", &ResourceConfig::ignoredFields, kOmitEmpty),
                         JSONField("containers", &ResourceConfig::containers, kOmitEmpty));
}
// An entry without kOmitEmpty is still not required when reading: a spec holding just a name
// decodes, with the other strings empty and resources absent.
auto ServiceMappingSpec::JSONFields() {
  return std::make_tuple(JSONField("name", &ServiceMappingSpec::name), JSONField("version", &ServiceMappingSpec::version),
                         JSONField("serviceHostName", &ServiceMappingSpec::serviceHostName),
                         JSONField("resources", &ServiceMappingSpec::resources));
}
auto ServiceMapping::JSONFields() {
  return std::make_tuple(JSONInline(&ServiceMapping::typeMeta), JSONField("metadata", &ServiceMapping::metadata, kOmitEmpty),
                         JSONField("spec", &ServiceMapping::spec, kOmitEmpty));
}
auto ServiceMappingList::JSONFields() {
  return std::make_tuple(JSONInline(&ServiceMappingList::typeMeta),
                         JSONField("metadata", &ServiceMappingList::metadata, kOmitEmpty),
                         JSONField("items", &ServiceMappingList::items));
}
auto ResourceReference::JSONFields() {
  return std::make_tuple(JSONField("namespace", &ResourceReference::namespace_, kOmitEmpty),
                         JSONField("name", &ResourceReference::name, kOmitEmpty),
                         JSONField("external", &ResourceReference::external, kOmitEmpty));
}
auto SecretKeyReference::JSONFields() {
  return std::make_tuple(JSONField("name", &SecretKeyReference::name, kOmitEmpty),
                         JSONField("key", &SecretKeyReference::key, kOmitEmpty));
}
auto ValueSource::JSONFields() {
  return std::make_tuple(JSONField("secretKeyRef", &ValueSource::secretKeyRef, kOmitEmpty));
}
// A literal {value: v} leaves valueFrom absent; {valueFrom: {secretKeyRef: {name: s, key: k}}}
// leaves value empty. Decoding does not choose between the two, so a caller has to look at both.
auto SensitiveField::JSONFields() {
  return std::make_tuple(JSONField("value", &SensitiveField::value, kOmitEmpty),
                         JSONField("valueFrom", &SensitiveField::valueFrom, kOmitEmpty));
}

const platform::kube::GroupVersion& SchemeGroupVersion() {
  // Built on the first call and kept for the rest of the program, so callers may hold on to the
  // reference.
  static const platform::kube::GroupVersion gv{"core." + std::string(platform::constants::ManagedResourceGroupSuffix),
                                               "v1alpha1"};
  return gv;
}

const platform::kube::SchemeBuilder& SchemeBuilder() {
  static const platform::kube::SchemeBuilder builder({[](platform::kube::Scheme& scheme) -> platform::Status {
    const auto& gv = SchemeGroupVersion();
    // The factories hand out blank records for the scheme to return from New. Group, version and
    // kind must match together: the same kind under v1beta1 is not recognized.
    scheme.AddKnownType({gv.Group, gv.Version, std::string(ServiceMappingKind)},
                        [] { return std::make_unique<ServiceMapping>(); });
    scheme.AddKnownType({gv.Group, gv.Version, std::string(ServiceMappingListKind)},
                        [] { return std::make_unique<ServiceMappingList>(); });
    return platform::Ok();
  }});
  return builder;
}

platform::Status AddToScheme(platform::kube::Scheme& scheme) { return SchemeBuilder().AddToScheme(scheme); }

// Copies through the concrete type, so a caller holding a base Object gets a full ServiceMapping,
// optional lists included, rather than a sliced base.
std::unique_ptr<platform::kube::Object> ServiceMapping::DeepCopyObject() const {
  return std::make_unique<ServiceMapping>(*this);
}
std::unique_ptr<platform::kube::Object> ServiceMappingList::DeepCopyObject() const {
  return std::make_unique<ServiceMappingList>(*this);
}

namespace {

// Keys match their field exactly or, failing that, up to letter case.
const platform::yaml::DecodeOptions kDecodeOptions{.strict = false, .case_insensitive = true};

// The one place that applies the decode options, so the entry points below agree on key matching
// and unknown keys.
template <class T>
platform::Result<T> Decode(const nlohmann::json& value) {
  return platform::yaml::DecodeJSON<T>(value, kDecodeOptions);
}

}  // namespace

platform::Result<ServiceMapping> DecodeServiceMappingYAML(std::string_view text) {
  TV_TRY(auto docs, platform::yaml::DecodeStream(text));
  // Text without documents is not an error: the caller gets a default record with an empty name
  // and absent resources, and must check for that if it needs a real mapping. Documents after the
  // first are ignored.
  if (docs.empty()) return ServiceMapping{};
  return Decode<ServiceMapping>(docs.front());
}
platform::Result<ServiceMapping> DecodeServiceMapping(const nlohmann::json& value) { return Decode<ServiceMapping>(value); }
platform::Result<ServiceMappingList> DecodeServiceMappingList(const nlohmann::json& value) {
  return Decode<ServiceMappingList>(value);
}
platform::Result<ResourceReference> DecodeResourceReference(const nlohmann::json& value) {
  return Decode<ResourceReference>(value);
}
platform::Result<SensitiveField> DecodeSensitiveField(const nlohmann::json& value) {
  return Decode<SensitiveField>(value);
}

}  // namespace bridge::v1alpha1

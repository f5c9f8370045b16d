// The service-mapping records: for one cloud service, which document kinds
// the bridge serves and how each maps onto a provider resource type.
//
// Mappings are read from YAML: the text becomes a JSON value and the value is
// decoded by the JSON keys below; a key that matches no field exactly matches
// one that differs only in letter case, and unknown keys are ignored.
//
// Each record's JSONFields (for the record codec) is defined in the .cpp.
//
// Every record is a plain value: copying one copies its lists and nested
// records, so a copy shares nothing with its source. Lists and nested records
// that a document may leave out are optional, so that a list given as "[]"
// stays distinct from one that is absent (null).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/error.h"
#include "platform/kube/scheme.h"

namespace bridge::v1alpha1 {

// The group and version of the service-mapping kinds:
// "core." + ManagedResourceGroupSuffix, "v1alpha1".
const platform::kube::GroupVersion& SchemeGroupVersion();
inline constexpr std::string_view ServiceMappingKind = "ServiceMapping";
inline constexpr std::string_view ServiceMappingListKind = "ServiceMappingList";

// The registration of ServiceMapping and ServiceMappingList.
const platform::kube::SchemeBuilder& SchemeBuilder();
platform::Status AddToScheme(platform::kube::Scheme& scheme);

// The elements of an optional list (none for an absent one).
template <class T>
std::span<const T> Items(const std::optional<std::vector<T>>& list) {
  return list ? std::span<const T>(*list) : std::span<const T>();
}

struct TypeMeta {
  std::string apiVersion = {};  // "apiVersion"
  std::string kind = {};        // "kind"

  static auto JSONFields();
};

// Only the name and namespace of a mapping's metadata are read.
struct ObjectMeta {
  std::string name = {};
  std::string namespace_ = {};  // "namespace"

  static auto JSONFields();
};

struct ListMeta {
  std::string resourceVersion = {};
  std::string continue_ = {};  // "continue"

  static auto JSONFields();
};

// "id" or "name": whether an IAM type's reference field takes the resource's
// id or its name.
using IAMReferenceType = std::string;
inline constexpr std::string_view IAMReferenceTypeId = "id";
inline constexpr std::string_view IAMReferenceTypeName = "name";

struct IAMReferenceField {
  std::string name = {};             // "name"
  IAMReferenceType type = {};        // "type"

  static auto JSONFields();
};

struct IAMConfig {
  std::string policyName = {};        // "policyName"
  std::string policyMemberName = {};  // "policyMemberName"
  IAMReferenceField referenceField = {};  // "referenceField"
  bool supportsConditions = false;    // "supportsConditions"

  static auto JSONFields();
};

struct MetadataMapping {
  std::string name = {};               // "name": provider field taking metadata.name
  std::string nameValueTemplate = {};  // "nameValueTemplate"
  std::string labels = {};             // "labels": provider field taking metadata.labels

  static auto JSONFields();
};

// How one form of a reference is read and resolved.
struct TypeConfig {
  std::string key = {};             // "key"
  std::string targetField = {};     // "targetField"
  std::string kind = {};            // "kind"
  std::string group = {};           // "group"
  bool parent = false;              // "parent"
  std::string jsonSchemaType = {};  // "jsonSchemaType"
  std::string valueTemplate = {};   // "valueTemplate"

  static auto JSONFields();
};

// One referencing provider field. The keys of typeConfig sit inline; when
// types is present only the inline key is consulted.
struct ReferenceConfig {
  v1alpha1::TypeConfig typeConfig = {};                  // inline
  std::string vzField = {};                       // "vzField"
  std::string description = {};                   // "description"
  std::optional<std::vector<v1alpha1::TypeConfig>> types = {};  // "types"

  static auto JSONFields();
};

// "project", "folder" or "organization".
using ContainerType = std::string;
inline constexpr std::string_view ContainerTypeProject = "project";
inline constexpr std::string_view ContainerTypeFolder = "folder";
inline constexpr std::string_view ContainerTypeOrganization = "organization";

struct Container {
  ContainerType type = {};         // "type"
  std::string vzField = {};        // "vzField"
  std::string valueTemplate = {};  // "valueTemplate"

  static auto JSONFields();
};

// "global", "regional" or "zonal".
inline constexpr std::string_view LocationalityGlobal = "global";
inline constexpr std::string_view LocationalityRegional = "regional";
inline constexpr std::string_view LocationalityZonal = "zonal";

// One document kind and one provider resource type.
struct ResourceConfig {
  std::string name = {};                                         // "name"
  std::string kind = {};                                         // "kind"
  bool skipImport = false;                                       // "skipImport"
  std::optional<IAMConfig> iamConfig = {};                       // "iamConfig"
  std::string idTemplate = {};                                   // "idTemplate"
  std::string serverGeneratedIDField = {};                       // "serverGeneratedIDField"
  std::string locationality = {};                                // "locationality"
  MetadataMapping metadataMapping = {};                          // "metadataMapping"
  std::optional<std::vector<ReferenceConfig>> resourceReferences = {};  // "resourceReferences"
  std::optional<std::vector<std::string>> directives = {};      // "directives"
  std::optional<std::vector<std::string>> ignoredFields = {};   // "ignoredFields"
  std::optional<std::vector<Container>> containers = {};        // "containers"

  static auto JSONFields();
};

struct ServiceMappingSpec {
  std::string name = {};                                     // "name"
  std::string version = {};                                  // "version"
  std::string serviceHostName = {};                          // "serviceHostName"
  std::optional<std::vector<ResourceConfig>> resources = {};  // "resources"

  static auto JSONFields();
};

struct ServiceMapping : platform::kube::Object {
  v1alpha1::TypeMeta typeMeta = {};  // inline: "apiVersion", "kind"
  ObjectMeta metadata = {};          // "metadata"
  ServiceMappingSpec spec = {};        // "spec"

  std::unique_ptr<platform::kube::Object> DeepCopyObject() const override;
  static auto JSONFields();
};

struct ServiceMappingList : platform::kube::Object {
  v1alpha1::TypeMeta typeMeta = {};  // inline
  ListMeta metadata = {};                                  // "metadata"
  std::optional<std::vector<ServiceMapping>> items = {};  // "items"

  std::unique_ptr<platform::kube::Object> DeepCopyObject() const override;
  static auto JSONFields();
};

// Document-side records of the group.

// A reference object inside a document.
struct ResourceReference {
  std::string namespace_ = {};  // "namespace"
  std::string name = {};       // "name"
  std::string external = {};   // "external"

  static auto JSONFields();
};

struct SecretKeyReference {
  std::string name = {};  // "name"
  std::string key = {};   // "key"

  static auto JSONFields();
};

struct ValueSource {
  std::optional<SecretKeyReference> secretKeyRef = {};  // "secretKeyRef"

  static auto JSONFields();
};

// The document form of a sensitive provider string.
struct SensitiveField {
  std::string value = {};                    // "value"
  std::optional<ValueSource> valueFrom = {};  // "valueFrom"

  static auto JSONFields();
};

// Decoding. A YAML text is read as its first document (an empty text gives
// the empty record); keys are matched as described at the top.
platform::Result<ServiceMapping> DecodeServiceMappingYAML(std::string_view text);
platform::Result<ServiceMapping> DecodeServiceMapping(const nlohmann::json& value);
platform::Result<ServiceMappingList> DecodeServiceMappingList(const nlohmann::json& value);
platform::Result<ResourceReference> DecodeResourceReference(const nlohmann::json& value);
platform::Result<SensitiveField> DecodeSensitiveField(const nlohmann::json& value);

// Deep copies. Every record is a value type, so DeepCopyInto is assignment
// and DeepCopy makes a new record, or null for a null source.
template <class T>
concept MappingRecord =
    std::same_as<T, ServiceMapping> || std::same_as<T, ServiceMappingList> || std::same_as<T, ServiceMappingSpec> ||
    std::same_as<T, ResourceConfig> || std::same_as<T, IAMConfig> || std::same_as<T, IAMReferenceField> ||
    std::same_as<T, MetadataMapping> || std::same_as<T, ReferenceConfig> || std::same_as<T, TypeConfig> ||
    std::same_as<T, Container> || std::same_as<T, ResourceReference> || std::same_as<T, SensitiveField> ||
    std::same_as<T, ValueSource> || std::same_as<T, SecretKeyReference>;

template <MappingRecord T>
void DeepCopyInto(const T& in, T& out) {
  if (&in != &out) out = in;
}
template <MappingRecord T>
std::unique_ptr<T> DeepCopy(const T* in) {
  return in ? std::make_unique<T>(*in) : nullptr;
}

}  // namespace bridge::v1alpha1

// The bridge's record of one resource document while it is handled: the
// document's parts together with the mapping entry that applies to it and the
// provider resource type that serves it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/pkg/apis/core/v1alpha1/servicemapping_types.h"
#include "bridge/pkg/k8s/k8s.h"
#include "platform/error.h"
#include "platform/vz/plan.h"
#include "platform/vz/provider.h"

namespace bridge::k8s {
class Client;
}

namespace bridge::krmtovz {

using Value = nlohmann::json;

struct Resource {
  // Serialised as the document.
  std::string Kind = {};
  std::string APIVersion = {};
  k8s::ObjectMeta ObjectMeta = {};
  Value Spec = nullptr;    // a map, or null when the document has none
  Value Status = nullptr;  // a map, or null

  // Not serialised.
  platform::vz::InstanceInfo VZInfo = {};
  v1alpha1::ResourceConfig ResourceConfig = {};
  const platform::vz::Resource* VZResource = nullptr;

  const std::string& GetName() const { return ObjectMeta.Name; }
  const std::string& GetNamespace() const { return ObjectMeta.Namespace; }
  const std::map<std::string, std::string>& GetLabels() const { return ObjectMeta.Labels; }
  const std::map<std::string, std::string>& GetAnnotations() const { return ObjectMeta.Annotations; }
  const std::string& GetUID() const { return ObjectMeta.UID; }
  const std::string& GetResourceVersion() const { return ObjectMeta.ResourceVersion; }
  std::int64_t GetGeneration() const { return ObjectMeta.Generation; }
  const std::string& GetCreationTimestamp() const { return ObjectMeta.CreationTimestamp; }
  const std::string& GetDeletionTimestamp() const { return ObjectMeta.DeletionTimestamp; }
  const nlohmann::json& GetOwnerReferences() const { return ObjectMeta.OwnerReferences; }
  const std::vector<std::string>& GetFinalizers() const { return ObjectMeta.Finalizers; }
  k8s::GroupVersionKind GroupVersionKind() const { return k8s::GroupVersionKindOf(APIVersion, Kind); }
  k8s::NamespacedName GetNamespacedName() const { return {ObjectMeta.Namespace, ObjectMeta.Name}; }

  // The provider's import id of the cloud object, from the entry's
  // idTemplate (or the default id rule). May read other documents.
  platform::Result<std::string> GetImportID(k8s::Client& client) const;
  // The template GetImportID expands: the entry's idTemplate, else the
  // server-generated field alone, else the project and the name field.
  std::string ImportIDTemplate() const;
  // The entry names a field that the cloud assigns at creation.
  bool HasServerGeneratedIDField() const { return !ResourceConfig.serverGeneratedIDField.empty(); }
  // That field's value from the status; a ServerGeneratedIDNotFoundError
  // while it is not there yet.
  platform::Result<std::string> GetServerGeneratedIDFieldValue() const;
};

// The document form: kind, apiVersion, metadata, spec and status (the last
// two left out when null). Reading drops every other member.
void to_json(nlohmann::json& j, const Resource& r);
void from_json(const nlohmann::json& j, Resource& r);

// One status condition; every member is left out when empty.
struct Condition {
  std::string LastTransitionTime = {};
  std::string Message = {};
  std::string Reason = {};
  std::string Status = {};
  std::string Type = {};
  bool operator==(const Condition&) const = default;
};
void to_json(nlohmann::json& j, const Condition& c);
void from_json(const nlohmann::json& j, Condition& c);

// The record of a document: its entry chosen from the mapping (the loader's
// error is returned unchanged), then its kind, apiVersion, metadata, spec and
// status read from the document.
platform::Result<Resource> NewResource(const Value& document, const v1alpha1::ServiceMapping& sm,
                                       const platform::vz::Provider& provider);
// The record for a mapping entry: fails with "error getting VZ resource:
// unknown resource %v" when the provider has no such resource type, and with
// "error getting VZ resource: " and the provider's text when the type is
// listed but not available in this build.
platform::Result<Resource> NewResourceFromResourceConfig(const v1alpha1::ResourceConfig& entry,
                                                         const platform::vz::Provider& provider);
// The record filled from a document (the document's own parts only).
platform::Status FillFromDocument(const Value& document, Resource& r);

// The document of a record (a generic map); "error normalizing value: %v"
// when it does not normalise.
platform::Result<Value> MarshalResource(const Resource& r);

// The first condition of type "Ready" in the status, if any.
std::pair<Condition, bool> GetReadyCondition(const Resource& r);
platform::Result<std::vector<Condition>> MarshalAsConditionsSlice(const Value& list);

// A ReferenceNotReadyError for the record's kind, namespace and name.
k8s::ReferenceNotReadyError NewReferenceNotReadyErrorForResource(const Resource& r);

// Typed-value conversions through the resource type's schema.
platform::Result<Value> InstanceStateToMap(const platform::vz::Resource& type,
                                           const platform::vz::InstanceState* state);
platform::Result<platform::vz::InstanceState> MapToInstanceState(const platform::vz::Resource& type,
                                                                 const Value& map);
platform::Result<platform::vz::ResourceConfig> MapToResourceConfig(const platform::vz::Resource& type,
                                                                   const Value& map);

}  // namespace bridge::krmtovz

// Kubernetes-side records of the bridge: the object metadata record, group/
// version/kind and namespace/name pairs, the annotation and label keys of
// managed-resource documents, and the bridge's error records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/kube/scheme.h"

namespace bridge::k8s {

// Annotation keys: ManagedResourceGroupSuffix + "/" + word.
extern const std::string ProjectIDAnnotation;  // ".../project-id"
extern const std::string FolderIDAnnotation;   // ".../folder-id"
extern const std::string OrgIDAnnotation;      // ".../organization-id"
// The annotation that carries a directive: the field with "_" -> "-".
std::string DirectiveAnnotation(std::string_view directive);

// The label added to every label map sent to the provider.
inline constexpr std::string_view ManagedByLabelKey = "managed-by-vrask";
inline constexpr std::string_view ManagedByLabelValue = "true";
inline constexpr std::string_view LastAppliedConfigurationAnnotation =
    "kubectl.kubernetes.io/last-applied-configuration";

using GroupVersionKind = platform::kube::GroupVersionKind;
// The group, version and kind of an apiVersion ("group/version", or
// "version" for the core group) and a kind.
GroupVersionKind GroupVersionKindOf(std::string_view api_version, std::string_view kind);

struct NamespacedName {
  std::string Namespace = {};
  std::string Name = {};
  std::string String() const { return Namespace + "/" + Name; }
  bool operator==(const NamespacedName&) const = default;
};

// The standard object metadata. Written as JSON, creationTimestamp is always
// present (null when unset); every other member is left out when empty.
// Members this record does not know are dropped on reading.
struct ObjectMeta {
  std::string Name = {};
  std::string GenerateName = {};
  std::string Namespace = {};
  std::string SelfLink = {};
  std::string UID = {};
  std::string ResourceVersion = {};
  std::int64_t Generation = 0;
  std::string CreationTimestamp = {};  // RFC 3339; empty: unset
  std::string DeletionTimestamp = {};
  std::optional<std::int64_t> DeletionGracePeriodSeconds = {};
  std::map<std::string, std::string> Labels = {};
  std::map<std::string, std::string> Annotations = {};
  nlohmann::json OwnerReferences = nullptr;  // list of owner references
  std::vector<std::string> Finalizers = {};
  std::string ClusterName = {};
  nlohmann::json ManagedFields = nullptr;

  // Set and not the zero time.
  bool BeingDeleted() const;
};
void to_json(nlohmann::json& j, const ObjectMeta& m);
// Fails (json type_error) on members of the wrong shape.
void from_json(const nlohmann::json& j, ObjectMeta& m);

// Error records. Each is carried as the payload of a platform::Error whose
// message is the record's Error(); find them with err.Find<T>().
struct ReferenceNotReadyError {
  GroupVersionKind RefResourceGVK;
  NamespacedName RefResource;
  std::string Error() const;
};
struct ReferenceNotFoundError {
  GroupVersionKind RefResourceGVK;
  NamespacedName RefResource;
  std::string Error() const;
};
struct SecretNotFoundError {
  NamespacedName Secret;
  std::string Error() const;
};
struct KeyInSecretNotFoundError {
  std::string Key;
  NamespacedName Secret;
  std::string Error() const;
};
struct ServerGeneratedIDNotFoundError {
  GroupVersionKind ResourceGVK;
  NamespacedName Resource;
  std::string Error() const;
};

// The error value carrying a record.
template <class E>
platform::Error AsError(E record) {
  std::string message = record.Error();
  return platform::Error(std::move(message)).WithPayload(std::move(record));
}

}  // namespace bridge::k8s

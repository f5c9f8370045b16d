/*
 * Builds annotation keys and group/version/kind values, and turns object metadata into JSON and
 * back. Reading clears the record and then fills it member by member, while writing leaves empty
 * members out, so a read followed by a write gives a normalized object and not a faithful copy of
 * the input. The error records at the end format their text from their own fields, and AsError in
 * the header takes that text before it moves the record into the payload.
 */
#include "bridge/pkg/k8s/k8s.h"

#include "bridge/pkg/util/util.h"
#include "platform/constants.h"
#include "platform/format.h"

namespace bridge::k8s {
namespace {

std::string AnnotationKey(std::string_view word) {
  std::string key(platform::constants::ManagedResourceGroupSuffix);
  key.append("/").append(word);
  return key;
}

// The zero time as the metadata codec writes it.
constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

}  // namespace

const std::string ProjectIDAnnotation = AnnotationKey("project-id");
const std::string FolderIDAnnotation = AnnotationKey("folder-id");
const std::string OrgIDAnnotation = AnnotationKey("organization-id");

// Replaces each underscore, on a copy of the word: "force_destroy" gives a key that ends in
// "/force-destroy".
std::string DirectiveAnnotation(std::string_view directive) {
  std::string word(directive);
  for (char& c : word)
    if (c == '_') c = '-';
  return AnnotationKey(word);
}

GroupVersionKind GroupVersionKindOf(std::string_view api_version, std::string_view kind) {
  GroupVersionKind gvk;
  gvk.Kind = std::string(kind);
  // Splits at the first slash. "v1" has none, so all of it is the version and Group stays empty,
  // which is how the core group is written.
  auto slash = api_version.find('/');
  if (slash == std::string_view::npos) {
    gvk.Version = std::string(api_version);
  } else {
    gvk.Group = std::string(api_version.substr(0, slash));
    gvk.Version = std::string(api_version.substr(slash + 1));
  }
  return gvk;
}

// The zero time is compared as text, so just this exact spelling counts as unset.
bool ObjectMeta::BeingDeleted() const { return !DeletionTimestamp.empty() && DeletionTimestamp != kZeroTime; }

void to_json(nlohmann::json& j, const ObjectMeta& m) {
  // Starting from an object makes empty metadata come out as a map with a null creationTimestamp,
  // not as a bare null.
  j = nlohmann::json::object();
  auto put = [&](const char* key, const std::string& v) { util::PutTextIfNotEmpty(j, key, v); };
  put("name", m.Name);
  put("generateName", m.GenerateName);
  put("namespace", m.Namespace);
  put("selfLink", m.SelfLink);
  put("uid", m.UID);
  put("resourceVersion", m.ResourceVersion);
  if (m.Generation != 0) j["generation"] = m.Generation;
  j["creationTimestamp"] = m.CreationTimestamp.empty() ? nlohmann::json(nullptr) : nlohmann::json(m.CreationTimestamp);
  put("deletionTimestamp", m.DeletionTimestamp);
  // An explicit 0 is written here, because the optional tells unset from zero; for generation
  // above, 0 itself means unset.
  if (m.DeletionGracePeriodSeconds) j["deletionGracePeriodSeconds"] = *m.DeletionGracePeriodSeconds;
  if (!m.Labels.empty()) j["labels"] = m.Labels;
  if (!m.Annotations.empty()) j["annotations"] = m.Annotations;
  // The default is null, so the shape is tested as well as the size: a text or number put here is
  // not written as a list.
  if (m.OwnerReferences.is_array() && !m.OwnerReferences.empty()) j["ownerReferences"] = m.OwnerReferences;
  if (!m.Finalizers.empty()) j["finalizers"] = m.Finalizers;
  put("clusterName", m.ClusterName);
  if (m.ManagedFields.is_array() && !m.ManagedFields.empty()) j["managedFields"] = m.ManagedFields;
}

void from_json(const nlohmann::json& j, ObjectMeta& m) {
  // Clears what a reused record held, so members missing from j do not keep old values; a null
  // document therefore reads as empty metadata.
  m = ObjectMeta{};
  if (j.is_null()) return;
  if (!j.is_object())
    throw nlohmann::json::type_error::create(302, "metadata: cannot read " + std::string(j.type_name()) + " as object",
                                             &j);
  util::ReadMember(j, "name", m.Name);
  util::ReadMember(j, "generateName", m.GenerateName);
  util::ReadMember(j, "namespace", m.Namespace);
  util::ReadMember(j, "selfLink", m.SelfLink);
  util::ReadMember(j, "uid", m.UID);
  util::ReadMember(j, "resourceVersion", m.ResourceVersion);
  if (auto it = j.find("generation"); it != j.end() && !it->is_null()) {
    // Tested before the conversion so that the message names the member. A floating-point number
    // passes too: 3.0 reads as 3.
    if (!it->is_number()) throw nlohmann::json::type_error::create(302, "metadata.generation: not a number", &*it);
    m.Generation = it->get<std::int64_t>();
  }
  util::ReadMember(j, "creationTimestamp", m.CreationTimestamp);
  util::ReadMember(j, "deletionTimestamp", m.DeletionTimestamp);
  if (auto it = j.find("deletionGracePeriodSeconds"); it != j.end() && !it->is_null())
    m.DeletionGracePeriodSeconds = it->get<std::int64_t>();
  util::ReadMember(j, "labels", m.Labels);
  util::ReadMember(j, "annotations", m.Annotations);
  // The entries stay raw JSON, unlike the typed members, so keys inside an owner reference that
  // this record does not know survive a read and write.
  if (auto it = j.find("ownerReferences"); it != j.end() && it->is_array()) m.OwnerReferences = *it;
  util::ReadMember(j, "finalizers", m.Finalizers);
  util::ReadMember(j, "clusterName", m.ClusterName);
  if (auto it = j.find("managedFields"); it != j.end() && it->is_array()) m.ManagedFields = *it;
}

std::string ReferenceNotReadyError::Error() const {
  return platform::Sprintf("reference %v %v is not ready", RefResourceGVK.Kind, RefResource.String());
}
std::string ReferenceNotFoundError::Error() const {
  return platform::Sprintf("reference %v %v is not found", RefResourceGVK.Kind, RefResource.String());
}
std::string SecretNotFoundError::Error() const {
  return platform::Sprintf("Secret %v was not found", Secret.String());
}
std::string KeyInSecretNotFoundError::Error() const {
  return platform::Sprintf("key '%v' was not found in Secret %v", Key, Secret.String());
}
std::string ServerGeneratedIDNotFoundError::Error() const {
  return platform::Sprintf("the resource %v %v has a server-generated ID that has not yet been set", ResourceGVK.Kind,
                           Resource.String());
}

}  // namespace bridge::k8s

/*
 * Turns documents into Resource values and back, and ties each one to its service mapping entry
 * and provider type. NewResource picks the entry for a document, looks up the provider type and
 * then copies in the document's own parts, which from_json reads. The other functions work on such
 * a Resource: they write it out again, find its Ready condition, build its import id, or convert
 * between maps and provider state using the type's schema. The from_json functions report a wrong
 * shape by throwing nlohmann type errors, the rest mainly through platform results.
 */
#include "bridge/pkg/krmtovz/resource.h"

#include "bridge/pkg/k8s/client.h"
#include "bridge/pkg/krmtovz/templating.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "bridge/pkg/text/text.h"
#include "bridge/pkg/util/util.h"
#include "platform/format.h"
#include "platform/vz/flat_state.h"

namespace bridge::krmtovz {
namespace {

using platform::Errorf;
using platform::Fail;

// Clears out first, so a missing key and an explicit null both end as null, while an empty map
// stays an empty map. A list under "spec" throws "spec: cannot read array as map".
void ReadMap(const nlohmann::json& j, const char* key, Value& out) {
  out = nullptr;
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_object())
    throw nlohmann::json::type_error::create(302, std::string(key) + ": cannot read " + it->type_name() + " as map",
                                             &*it);
  out = *it;
}

// Shared by the two conversions from a map, so that both report a schema mismatch with the same
// prefix.
platform::Error TypedValueError(const platform::Error& cause) {
  return Errorf("error reading JSON as a typed value of the resource type: %w", cause);
}

}  // namespace

void to_json(nlohmann::json& j, const Resource& r) {
  j = nlohmann::json::object();
  j["kind"] = r.Kind;
  j["apiVersion"] = r.APIVersion;
  j["metadata"] = r.ObjectMeta;
  // An empty map is left out here, so a document with "spec": {} loses that key when written.
  // MarshalResource keeps it.
  if (r.Spec.is_object() && !r.Spec.empty()) j["spec"] = r.Spec;
  if (r.Status.is_object() && !r.Status.empty()) j["status"] = r.Status;
}

// Replaces just the parts that come from the document; the mapping entry and the provider type in
// r are not touched.
void from_json(const nlohmann::json& j, Resource& r) {
  if (!j.is_object())
    throw nlohmann::json::type_error::create(302, std::string("cannot read ") + j.type_name() + " as object", &j);
  util::ReadMember(j, "kind", r.Kind);
  util::ReadMember(j, "apiVersion", r.APIVersion);
  // Reset first, so that a document without metadata does not leave the old values in a reused r.
  r.ObjectMeta = {};
  if (auto it = j.find("metadata"); it != j.end()) it->get_to(r.ObjectMeta);
  ReadMap(j, "spec", r.Spec);
  ReadMap(j, "status", r.Status);
}

void to_json(nlohmann::json& j, const Condition& c) {
  j = nlohmann::json::object();
  // Empty members are left out, so a Condition with nothing set becomes an empty object.
  auto put = [&](const char* key, const std::string& v) { util::PutTextIfNotEmpty(j, key, v); };
  put("lastTransitionTime", c.LastTransitionTime);
  put("message", c.Message);
  put("reason", c.Reason);
  put("status", c.Status);
  put("type", c.Type);
}

void from_json(const nlohmann::json& j, Condition& c) {
  // Starts from an empty condition, which is also the result for null.
  c = Condition{};
  if (j.is_null()) return;
  if (!j.is_object())
    throw nlohmann::json::type_error::create(302, std::string("condition: cannot read ") + j.type_name(), &j);
  util::ReadMember(j, "lastTransitionTime", c.LastTransitionTime);
  util::ReadMember(j, "message", c.Message);
  util::ReadMember(j, "reason", c.Reason);
  util::ReadMember(j, "status", c.Status);
  util::ReadMember(j, "type", c.Type);
}

// The result has its entry and type but no document yet. It stores the pointer it got from the
// provider, so the type must outlive the resource.
platform::Result<Resource> NewResourceFromResourceConfig(const v1alpha1::ResourceConfig& entry,
                                                         const platform::vz::Provider& provider) {
  // A listed type that this build does not provide says so.
  auto found = provider.FindResourceType(entry.name);
  if (!found) return Fail(Errorf("error getting VZ resource: %w", found.error()));
  const platform::vz::Resource* type = *found;
  // A lookup can also succeed with a null pointer; without this check the resource would carry a
  // null type.
  if (!type) return Fail(Errorf("error getting VZ resource: unknown resource %v", entry.name));
  Resource r;
  r.VZInfo.type = entry.name;
  r.ResourceConfig = entry;
  r.VZResource = type;
  return r;
}

platform::Result<Resource> NewResource(const Value& document, const v1alpha1::ServiceMapping& sm,
                                       const platform::vz::Provider& provider) {
  // The order matters: the document selects the entry, the entry names the type, and the
  // document's contents are read last into the resource made from both.
  TV_TRY(v1alpha1::ResourceConfig entry, servicemappingloader::GetResourceConfig(sm, document));
  TV_TRY(Resource r, NewResourceFromResourceConfig(entry, provider));
  TV_TRY_STATUS(FillFromDocument(document, r));
  return r;
}

platform::Status FillFromDocument(const Value& document, Resource& r) {
  // Read into a separate value, so a document that cannot be read leaves r as it was, and a good
  // one does not overwrite the entry and type already set in r.
  Resource parts;
  TV_TRY_STATUS(util::Marshal(document, parts));
  r.Kind = std::move(parts.Kind);
  r.APIVersion = std::move(parts.APIVersion);
  r.ObjectMeta = std::move(parts.ObjectMeta);
  r.Spec = std::move(parts.Spec);
  r.Status = std::move(parts.Status);
  return platform::Ok();
}

// Builds the full document as plain JSON. An empty spec or status is kept here, and one that is
// null is left out.
platform::Result<Value> MarshalResource(const Resource& r) {
  k8s::GroupVersionKind gvk = r.GroupVersionKind();
  Value doc = Value::object();
  doc["apiVersion"] = gvk.GroupVersionOf().String();
  doc["kind"] = r.Kind;
  doc["metadata"] = r.ObjectMeta;
  if (r.Spec.is_object()) doc["spec"] = r.Spec;
  if (r.Status.is_object()) doc["status"] = r.Status;
  Value normalized;
  if (auto st = util::Marshal(doc, normalized); !st) return Fail(Errorf("error normalizing value: %v", st.error()));
  Value& meta = normalized["metadata"];
  if (!meta.is_object()) return Fail(Errorf("error normalizing value: %v", "metadata is not a map"));
  // A null creation time carries no information, so it is dropped; a real one stays.
  if (auto it = meta.find("creationTimestamp"); it != meta.end() && it->is_null()) meta.erase(it);
  return normalized;
}

platform::Result<std::vector<Condition>> MarshalAsConditionsSlice(const Value& list) {
  std::vector<Condition> out;
  TV_TRY_STATUS(util::Marshal(list, out));
  return out;
}

// The bool says that a Ready condition was found, not that it is "True": a condition with status
// "False" also returns true, so the caller must look at Status. A missing, malformed or unreadable
// list counts as not found.
std::pair<Condition, bool> GetReadyCondition(const Resource& r) {
  if (!r.Status.is_object()) return {{}, false};
  auto it = r.Status.find("conditions");
  if (it == r.Status.end() || !it->is_array()) return {{}, false};
  auto conditions = MarshalAsConditionsSlice(*it);
  if (!conditions) return {{}, false};
  for (const Condition& c : *conditions)
    if (c.Type == "Ready") return {c, true};
  return {{}, false};
}

k8s::ReferenceNotReadyError NewReferenceNotReadyErrorForResource(const Resource& r) {
  return k8s::ReferenceNotReadyError{r.GroupVersionKind(), r.GetNamespacedName()};
}

// The entry's own template comes first, then the server-generated id, then project and name. With
// a name mapping of "name" the last form is "{{project?}}/{{name}}"; Sprintf replaces just %v and
// leaves the braces as text.
std::string Resource::ImportIDTemplate() const {
  if (!ResourceConfig.idTemplate.empty()) return ResourceConfig.idTemplate;
  if (HasServerGeneratedIDField()) return platform::Sprintf("{{%v}}", ResourceConfig.serverGeneratedIDField);
  return platform::Sprintf("{{project?}}/{{%v}}", ResourceConfig.metadataMapping.name);
}

platform::Result<std::string> Resource::GetImportID(k8s::Client& client) const {
  // The value itself is dropped here. The call makes a missing id fail with its own error before
  // the template is expanded.
  if (HasServerGeneratedIDField()) TV_TRY_STATUS(GetServerGeneratedIDFieldValue());
  TemplateExpansion e = expandFieldTemplate(ImportIDTemplate(), *this, client);
  if (!e.Err) return Fail(e.Err.error());
  return e.Text;
}

platform::Result<std::string> Resource::GetServerGeneratedIDFieldValue() const {
  // The field is set in snake case, while Status uses the document's camel-case keys, so the path
  // has to be converted first.
  std::vector<std::string> path = text::SnakeCasePathToDocumentPath(ResourceConfig.serverGeneratedIDField);
  auto found = util::NestedFieldOfType(Status, path, "string");
  if (!found) return Fail(Errorf("error getting server-generated ID field: %v", found.error()));
  // Absent is kept apart from unreadable: this typed error tells a caller that the server has not
  // supplied an id, while a value that is not text fails above.
  if (!*found)
    return Fail(k8s::AsError(k8s::ServerGeneratedIDNotFoundError{GroupVersionKind(), GetNamespacedName()}));
  return (*found)->get<std::string>();
}

platform::Result<Value> InstanceStateToMap(const platform::vz::Resource& type,
                                           const platform::vz::InstanceState* state) {
  auto m = platform::vz::StateToMap(type.schema, state);
  if (!m) return Fail(Errorf("error reading state as a typed value: %w", m.error()));
  return std::move(*m);
}

platform::Result<platform::vz::InstanceState> MapToInstanceState(const platform::vz::Resource& type,
                                                                 const Value& map) {
  // The schema version goes along with the map, so the state is marked with the version of the
  // schema it was built from.
  auto s = platform::vz::MapToState(type.schema, map, type.schema_version);
  if (!s) return Fail(TypedValueError(s.error()));
  return std::move(*s);
}

platform::Result<platform::vz::ResourceConfig> MapToResourceConfig(const platform::vz::Resource& type,
                                                                   const Value& map) {
  auto c = platform::vz::MapToResourceConfig(type.schema, map);
  if (!c) return Fail(TypedValueError(c.error()));
  return std::move(*c);
}

}  // namespace bridge::krmtovz

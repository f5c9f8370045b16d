/*
 * Turns references between documents into the values that the provider takes. One entry point
 * walks a configuration along a dotted provider path, lists included, and replaces references in
 * place; another resolves a single reference from a resource's spec to a string. Both use the same
 * resolver, which settles the type, returns an external value as it is, and otherwise fetches the
 * referenced document, checks that it is ready, picks the target value and applies the template.
 * While the referring resource is being deleted, readiness is not checked and a referenced
 * document that is gone yields null instead of an error.
 */
#include "bridge/pkg/krmtovz/references.h"

#include <optional>
#include <utility>
#include <vector>

#include "bridge/pkg/crd/crdloader/crdloader.h"
#include "bridge/pkg/k8s/client.h"
#include "bridge/pkg/krmtovz/krmtovz.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/krmtovz/templating.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "bridge/pkg/text/text.h"
#include "bridge/pkg/util/util.h"
#include "platform/format.h"
#include "platform/kube/kube.h"

namespace bridge::krmtovz {
namespace {

using platform::Errorf;
using platform::Fail;

// The entry of the built-in mappings (those the bridge serves) that
// describes a referenced document; none when it has none.
std::optional<v1alpha1::ResourceConfig> builtInEntryOf(const Resource& referenced) {
  // The loader is built once, on the first call, and shared afterwards. A failed load is kept too,
  // so every later call then finds no entry.
  static const auto loader = servicemappingloader::ServiceMappingLoader::New();
  if (!loader) return std::nullopt;
  Value document;
  to_json(document, referenced);
  auto entry = loader->GetResourceConfig(document);
  // The lookup's error is dropped, and resolveTargetFieldValue then reports the target field as
  // unsupported.
  if (!entry) return std::nullopt;
  return std::move(*entry);
}

// The sources are tried in a fixed order: the document's name if no target field is set, then
// spec, then status, then the kind's name mapping. Spec wins when both parts hold a string at the
// path.
platform::Result<Value> resolveTargetFieldValue(const Resource& referenced, const v1alpha1::TypeConfig& type,
                                                k8s::Client& client) {
  if (type.targetField.empty()) return Value(referenced.GetName());
  std::vector<std::string> path = text::SnakeCasePathToDocumentPath(type.targetField);
  if (const std::string* v = util::NestedString(referenced.Spec, path)) return Value(*v);
  if (const std::string* v = util::NestedString(referenced.Status, path)) return Value(*v);
  // The field that the referenced kind fills from its document's name (a
  // topic's or an access level's `name`) is held by neither part: it is
  // that name as the kind's entry maps it ("accessPolicies/1/accessLevels/N").
  if (std::optional<v1alpha1::ResourceConfig> entry = builtInEntryOf(referenced);
      entry && !entry->metadataMapping.name.empty() && entry->metadataMapping.name == type.targetField) {
    // The entry is attached to a copy, since the caller's resource is const and the name has to be
    // resolved with this entry.
    Resource named = referenced;
    named.ResourceConfig = std::move(*entry);
    TV_TRY(std::string name, resolveNameMetadataMapping(named, client));
    return Value(std::move(name));
  }
  return Fail(Errorf("referenced resource's target field %v is unsupported", type.targetField));
}

// The type configuration supplies the kind; group and version are taken from the CRD found for it.
platform::Result<k8s::GroupVersionKind> getReferenceGVK(const v1alpha1::TypeConfig& type, k8s::Client& client) {
  if (type.kind.empty()) return Fail(platform::Error("no kind known for reference"));
  auto crd = crdloader::CrdLoader(client).GetCRDForKind(type.kind);
  if (!crd) return Fail(Errorf("error getting CRD for referenced kind %v: %v", type.kind, crd.error()));
  return k8s::GroupVersionKind{crdloader::CRDGroup(*crd), crdloader::CRDVersion(*crd), type.kind};
}

// The result may be null without an error, when no alternative type matches or when a deletion
// finds the referenced document gone. raw is taken by value because choosing an alternative
// replaces it.
platform::Result<Value> resolveResourceReferenceObject(Value raw, const Resource& r, k8s::Client& client,
                                                       const v1alpha1::ReferenceConfig& setting) {
  v1alpha1::TypeConfig type = setting.typeConfig;
  if (setting.types && !setting.types->empty()) {
    const v1alpha1::TypeConfig* chosen = nullptr;
    // The first alternative whose key is present wins, so the order of the types matters. With
    // alternatives a and b, a raw value of {"b": {"name": "x"}} leaves raw as {"name": "x"} and b
    // as the type.
    for (const v1alpha1::TypeConfig& alt : *setting.types) {
      auto it = raw.is_object() ? raw.find(alt.key) : raw.end();
      if (!raw.is_object() || it == raw.end()) continue;
      // An alternative with a JSON schema type holds a plain value, so it goes straight to the
      // template and no document is fetched.
      if (!alt.jsonSchemaType.empty()) return resolveValueTemplateFromInterface(alt.valueTemplate, *it, r, client);
      if (!it->is_object()) return Fail(platform::Error("expected reference to be object"));
      // The iterator points into raw, so the inner value is copied out before raw is overwritten.
      Value inner = *it;
      raw = std::move(inner);
      chosen = &alt;
      break;
    }
    if (!chosen) return Value(nullptr);
    type = *chosen;
  }
  auto ref = v1alpha1::DecodeResourceReference(raw);
  if (!ref) return Fail(Errorf("field %v is a wrong format", type.key));
  // An external value takes precedence over a name and skips the lookup, the readiness check and
  // the template.
  if (!ref->external.empty()) return Value(ref->external);
  bool deleting = r.ObjectMeta.BeingDeleted();
  // A deletion without a target field needs just the name written in the reference, so it skips
  // the fetch and goes on to the template at the end.
  if (!deleting || !type.targetField.empty()) {
    auto referenced = GetReferencedResource(r, type, *ref, client);
    if (!referenced) {
      if (platform::kube::IsNotFound(referenced.error())) {
        // Null lets the deletion continue although the referenced document no longer exists.
        if (deleting) return Value(nullptr);
        return Fail(k8s::AsError(k8s::ReferenceNotFoundError{k8s::GroupVersionKind{"", "", type.kind},
                                                              k8s::NamespacedName{ref->namespace_, ref->name}}));
      }
      return Fail(Errorf("error getting referenced resource from API server: %v", referenced.error()));
    }
    if (!deleting) {
      auto [ready, found] = GetReadyCondition(*referenced);
      // A missing Ready condition counts the same as one whose status is not "True".
      if (!found || ready.Status != "True")
        return Fail(k8s::AsError(NewReferenceNotReadyErrorForResource(*referenced)));
    }
    auto target = resolveTargetFieldValue(*referenced, type, client);
    if (!target)
      return Fail(Errorf("error resolving value of target field of referenced resource: %v", target.error()));
    return resolveValueTemplateFromInterface(type.valueTemplate, *target, r, client);
  }
  TV_TRY(std::string v, resolveValueTemplate(type.valueTemplate, ref->name, r, client));
  return Value(std::move(v));
}

// Walks `node` along path[i..] and resolves the reference at its end.
platform::Status resolveResourceReference(Value& node, const std::vector<std::string>& path, std::size_t i,
                                          const Resource& r, k8s::Client& client,
                                          const v1alpha1::ReferenceConfig& setting) {
  if (node.is_null()) return platform::Ok();
  // A list does not use up a path element: each entry is walked with the same i, so "a.b" reaches
  // b in every entry of a list at a.
  if (node.is_array()) {
    for (Value& e : node) TV_TRY_STATUS(resolveResourceReference(e, path, i, r, client, setting));
    return platform::Ok();
  }
  if (!node.is_object())
    return Fail(platform::Error(
        "error resolving reference: cannot iterate through type that is not object or list of objects"));
  // i must be below path.size(). The recursion keeps this by stepping on only while another
  // element follows.
  std::string element = text::snakeCaseToUpperCamelCase(path[i]);
  if (i + 1 < path.size()) {
    auto it = node.find(element);
    if (it == node.end()) return platform::Ok();
    return resolveResourceReference(*it, path, i + 1, r, client, setting);
  }
  // The reference may sit under a key that differs from the field's own name; the resolved value
  // still goes under the field's name.
  const std::string key = setting.typeConfig.key.empty() ? element : setting.typeConfig.key;
  auto it = node.find(key);
  if (it == node.end() || it->is_null()) return platform::Ok();
  // The value is resolved completely before this node is touched, so a failure leaves the node as
  // it was. List entries handled earlier keep their replacements.
  Value resolved;
  if (it->is_object()) {
    TV_TRY(resolved, resolveResourceReferenceObject(*it, r, client, setting));
  } else if (it->is_array()) {
    resolved = Value::array();
    for (const Value& e : *it) {
      // A null entry fails here as well, unlike a null in place of the whole field, which is
      // accepted above.
      if (!e.is_object()) return Fail(Errorf("expected reference %v to be object but was not", key));
      TV_TRY(Value v, resolveResourceReferenceObject(e, r, client, setting));
      resolved.push_back(std::move(v));
    }
  } else {
    return Fail(Errorf("unexpected type for reference field %v", path[i]));
  }
  node[element] = std::move(resolved);
  // When both names are equal, erasing would delete the value just written.
  if (key != element) node.erase(key);
  return platform::Ok();
}

std::vector<std::string> getPathToReferenceKey(const v1alpha1::ReferenceConfig& ref) {
  std::vector<std::string> path = text::SnakeCasePathToDocumentPath(ref.vzField);
  // Only the last step changes; the parents keep the names derived from the provider path.
  if (!ref.typeConfig.key.empty()) path.back() = ref.typeConfig.key;
  return path;
}

}  // namespace

platform::Status handleResourceReference(Value& config, const Resource& r, k8s::Client& client,
                                         const v1alpha1::ReferenceConfig& ref) {
  return resolveResourceReference(config, text::Split(ref.vzField, '.'), 0, r, client, ref);
}

platform::Result<Resource> GetReferencedResource(const Resource& r, const v1alpha1::TypeConfig& type,
                                                 const v1alpha1::ResourceReference& ref, k8s::Client& client) {
  // Callers must deal with external references first, since there is no document to fetch for
  // them.
  if (!ref.external.empty()) return Fail(Errorf("reference is external: %v", ref.external));
  if (ref.name.empty()) return Fail(Errorf("'%v.name' is required", type.key));
  // A reference without a namespace points into the namespace of the referring resource.
  std::string ns = ref.namespace_.empty() ? r.GetNamespace() : ref.namespace_;
  auto gvk = getReferenceGVK(type, client);
  if (!gvk) return Fail(Errorf("error getting referenced resource's GVK: %v", gvk.error()));
  // The client's error is passed on without a prefix, and resolveResourceReferenceObject tests it
  // for "not found".
  TV_TRY(Value object, client.Get(*gvk, ns, ref.name));
  Resource out;
  if (!util::Marshal(object, out)) {
    const std::string* name = util::NestedString(object, {"metadata", "name"});
    return Fail(Errorf("error parsing %v", name ? *name : std::string()));
  }
  return out;
}

platform::Result<std::string> getValueFromReference(const v1alpha1::ReferenceConfig& ref, const Resource& r,
                                                    k8s::Client& client) {
  std::vector<std::string> path = getPathToReferenceKey(ref);
  std::string joined = text::Join(path, ".");
  // This reads the resource's spec rather than a configuration under construction, and it expects
  // one map at the path; lists are not walked.
  auto found = util::NestedFieldOfType(r.Spec, path, "map");
  if (!found) return Fail(Errorf("error getting reference object '%v': %v", joined, found.error()));
  const Value* node = *found;
  if (!node) return Fail(Errorf("required reference '%v' could not be found in spec", joined));
  auto v = resolveResourceReferenceObject(*node, r, client, ref);
  if (!v) return Fail(Errorf("error resolving reference field: %w", v.error()));
  // A null result ends up here too, so a reference that resolves to nothing is an error for this
  // function.
  if (!v->is_string()) return Fail(Errorf("could not parse reference resolution value '%+v' as string", *v));
  return v->get<std::string>();
}

// The key is chosen by the same rule as in resolveResourceReference: the configured key if there
// is one, else the last part of the provider path in document spelling.
std::string GetKeyForReferenceField(const v1alpha1::ReferenceConfig& ref) {
  if (!ref.typeConfig.key.empty()) return ref.typeConfig.key;
  std::vector<std::string> parts = text::Split(ref.vzField, '.');
  return text::snakeCaseToUpperCamelCase(parts.back());
}

}  // namespace bridge::krmtovz

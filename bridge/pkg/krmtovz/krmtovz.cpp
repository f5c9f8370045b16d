/*
 * Turns one resource document into the typed configuration of its provider resource, working on a
 * copy of the spec. The first steps edit that copy while its keys are still in document case:
 * managed fields, name, labels, location, references, sensitive values. Then KRMObjectToVZObject
 * and convertToVZ, which call each other, rewrite it by the schema into snake case with blocks as
 * lists. Directives, id, container and the metadata flattening follow in provider form, and the
 * typed reading comes last. Moving a step across the conversion breaks it, because the key case
 * and the shape of blocks differ on the two sides.
 */
#include "bridge/pkg/krmtovz/krmtovz.h"

#include <vector>

#include "bridge/pkg/deepcopy/deepcopy.h"
#include "bridge/pkg/k8s/client.h"
#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/managedfields.h"
#include "bridge/pkg/krmtovz/references.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/krmtovz/templating.h"
#include "bridge/pkg/label/label.h"
#include "bridge/pkg/text/text.h"
#include "platform/base64.h"
#include "platform/format.h"
#include "platform/kube/kube.h"
#include "platform/vz/flat_state.h"

namespace bridge::krmtovz {

namespace {

using platform::Errorf;
using platform::Fail;
using platform::NewError;
using platform::vz::Schema;
using platform::vz::SchemaMap;
using platform::vz::ValueType;

const k8s::GroupVersionKind kSecretGVK{"", "v1", "Secret"};

// Sets `value` at `path`, creating the maps on the way.
platform::Status setValueAt(Value& m, const std::vector<std::string>& path, Value value) {
  if (path.empty()) return Fail(platform::Error("empty path"));
  // A failure leaves `m` as it was: once a key on the way is missing, everything below it is new,
  // so no later step can meet a value that is not a map.
  Value* node = &m;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    // An explicit null counts as a missing map. For {} and the path settings.userLabels, the first
    // round inserts settings as null and the check after the loop makes it an object.
    if (node->is_null()) *node = Value::object();
    if (!node->is_object())
      return Fail(Errorf("cannot set %v: %v is not a map", text::Join(path, "."),
                         text::Join(std::vector<std::string>(path.begin(), path.begin() + i), ".")));
    // operator[] inserts a null for a missing key; the null check of the next round, or the one
    // after the loop, turns it into a map.
    node = &(*node)[path[i]];
  }
  if (node->is_null()) *node = Value::object();
  // The loop stops before checking the last parent, so it is checked here. With {"settings":
  // "flat"} and settings.userLabels, the error names settings.
  if (!node->is_object()) {
    return Fail(Errorf("cannot set %v: %v is not a map", text::Join(path, "."),
                       text::Join(std::vector<std::string>(path.begin(), path.end() - 1), ".")));
  }
  (*node)[path.back()] = std::move(value);
  return platform::Ok();
}

// Works the same in both key cases, as zone, region and location are single words. An empty
// locationality leaves `location` in place, and the conversion then drops it unless the schema has
// a field of that name.
platform::Status resolveLocationality(Value& config, const std::string& locationality) {
  if (locationality.empty()) return platform::Ok();
  std::string target;
  if (locationality == v1alpha1::LocationalityZonal) {
    target = "zone";
  } else if (locationality == v1alpha1::LocationalityRegional) {
    target = "region";
  } else if (locationality != v1alpha1::LocationalityGlobal) {
    return Fail(Errorf("INTERNAL_ERROR: %v locationality is not supported", locationality));
  }
  // Global leaves the target empty, so the location is erased without being copied anywhere.
  if (!target.empty()) {
    auto it = config.find("location");
    // Overwrites a zone or region the spec already held, even with null when there is no location.
    config[target] = it == config.end() ? Value(nullptr) : *it;
  }
  config.erase("location");
  return platform::Ok();
}

// Annotations hold text, so "false" is set here as a string and becomes a boolean when the typed
// configuration is read. An empty annotation counts as absent, and a directive name may be a
// dotted path.
platform::Status resolveDirectives(Value& config, const Resource& r) {
  const auto& annotations = r.GetAnnotations();
  for (const std::string& directive : v1alpha1::Items(r.ResourceConfig.directives)) {
    auto it = annotations.find(k8s::DirectiveAnnotation(directive));
    if (it == annotations.end() || it->second.empty()) continue;
    if (auto st = setValue(config, directive, it->second); !st)
      return Fail(NewError("error mapping directive '%v': %v", directive, st.error()));
  }
  return platform::Ok();
}

// The result points at the annotation constants, so the caller owns nothing. Null marks an unknown
// type, which resolveContainerValue reports as an error.
const std::string* containerAnnotation(const std::string& type) {
  if (type == v1alpha1::ContainerTypeProject) return &k8s::ProjectIDAnnotation;
  if (type == v1alpha1::ContainerTypeFolder) return &k8s::FolderIDAnnotation;
  if (type == v1alpha1::ContainerTypeOrganization) return &k8s::OrgIDAnnotation;
  return nullptr;
}

// The value of a sensitive field, or nullopt when `must` is clear and it
// cannot be resolved (the field is then dropped).
platform::Result<std::optional<std::string>> resolveSensitiveValue(const std::string& key, const Value& value,
                                                                  std::string_view ns, k8s::Client& client,
                                                                  bool must) {
  auto field = v1alpha1::DecodeSensitiveField(value);
  // The value may be the secret itself written in the clear, and the
  // decoder's message quotes what it could not read: the error names the
  // field and the shape only.
  if (!field) {
    return Fail(NewError("error parsing %v onto a SensitiveField struct: %v", "the value of '" + key + "'",
                         "expected an object holding value or valueFrom.secretKeyRef"));
  }
  // An inline value wins over valueFrom. An empty one counts as not given, so {"value": ""} with
  // no reference ends in the "neither" error below.
  if (!field->value.empty()) return std::optional<std::string>(field->value);
  platform::Result<std::string> secret =
      field->valueFrom && field->valueFrom->secretKeyRef
          ? getSecretVal(*field->valueFrom->secretKeyRef, ns, client)
          : Fail(Errorf("sensitive field '%v' has neither a value nor valueFrom.secretKeyRef", key));
  if (secret) return std::optional<std::string>(std::move(*secret));
  // `must` decides only what happens when the lookup fails. A value of the wrong shape has already
  // failed above in both modes.
  if (must) return Fail(secret.error());
  return std::optional<std::string>();
}

// Drops, inside the items of the block fields of a provider-form map, the
// fields that only the cloud sets. The state-to-document conversion writes
// them into the spec of every document it returns (only top-level ones go
// to the status), and the framework refuses a configuration that sets them,
// so a returned document would not apply again.
void dropCloudSetFieldsInBlocks(Value& obj, const SchemaMap& block) {
  if (!obj.is_object()) return;
  // The fields of this level are only searched for blocks, never removed; removal starts inside
  // their items. Blocks must already be lists, which is why this runs after the conversion.
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    auto field = block.find(it.key());
    if (field == block.end() || !field->second.block || !it->is_array()) continue;
    const SchemaMap& inner = *field->second.block;
    for (Value& item : *it) {
      if (!item.is_object()) continue;
      for (auto f = item.begin(); f != item.end();) {
        auto s = inner.find(f.key());
        if (s != inner.end() && !s->second.UserSettable()) {
          // erase returns the iterator after the removed field, so the loop advances by itself
          // only when nothing was erased.
          f = item.erase(f);
        } else {
          ++f;
        }
      }
      // What is left of the item is searched with the block's own schema, which reaches blocks
      // nested at any depth.
      dropCloudSetFieldsInBlocks(item, inner);
    }
  }
}

}  // namespace

platform::Result<platform::vz::ResourceConfig> krmResourceToVZResourceConfig(
    const Resource& r, const platform::vz::InstanceState* live_state, k8s::Client& client,
    bool must_resolve_sensitive_fields) {
  if (!r.VZResource) return Fail(Errorf("INTERNAL_ERROR: no resource type for kind %v", r.Kind));
  const SchemaMap& schema = r.VZResource->schema;
  // Later steps change `config` freely; the copy keeps the caller's resource untouched. A null
  // spec becomes an empty map so that those steps have something to write into.
  Value config = r.Spec.is_null() ? Value::object() : deepcopy::DeepCopy(r.Spec);

  if (auto st = resolveVELTManagedFields(r, live_state, config); !st)
    return Fail(Errorf("error resolving VELT-managed fields: %w", st.error()));

  // Mapping paths are written in snake case but the copy still has document keys, so
  // settings.user_labels is turned into settings.userLabels first. The metadata name replaces a
  // name given in the spec.
  const v1alpha1::MetadataMapping& mapping = r.ResourceConfig.metadataMapping;
  if (!mapping.name.empty()) {
    auto name = resolveNameMetadataMapping(r, client);
    if (!name) return Fail(NewError("error resolving metadata name mapping: %v", name.error()));
    if (auto st = setValueAt(config, text::SnakeCasePathToDocumentPath(mapping.name), *name); !st)
      return Fail(NewError("error mapping 'metadata.name': %v", st.error()));
  }
  // Labels replace the whole map at that path instead of merging with it. This has to precede the
  // conversion: afterwards a block such as settings is a list, and setValueAt would refuse to go
  // through it.
  if (!mapping.labels.empty()) {
    if (auto st = setValueAt(config, text::SnakeCasePathToDocumentPath(mapping.labels),
                             label::NewVZFromK8SLabels(r.GetLabels()));
        !st)
      return Fail(NewError("error mapping 'metadata.labels': %v", st.error()));
  }
  TV_TRY_STATUS(resolveLocationality(config, r.ResourceConfig.locationality));
  for (const v1alpha1::ReferenceConfig& ref : v1alpha1::Items(r.ResourceConfig.resourceReferences))
    TV_TRY_STATUS(handleResourceReference(config, r, client, ref));
  // Must run before the conversion, which passes string fields through as they are: an unresolved
  // {"value": "x"} would reach a text field as an object.
  TV_TRY(config, resolveSensitiveFields(config, schema, r.GetNamespace(), client, must_resolve_sensitive_fields));

  auto converted = KRMObjectToVZObject(config, schema);
  if (!converted) return Fail(NewError("error converting to config: %v", converted.error()));
  Value vz = std::move(*converted);
  if (vz.is_null()) vz = Value::object();
  dropCloudSetFieldsInBlocks(vz, schema);
  // Directives, like the id below, are added after the conversion because it drops names the
  // schema does not have. Here they are set as given.
  TV_TRY_STATUS(resolveDirectives(vz, r));
  vz["id"] = r.VZInfo.id;
  if (auto st = resolveContainerValue(vz, r, client); !st)
    return Fail(NewError("error resolving container value: %v", st.error()));
  // The schema conversion copies a map field whatever its shape, so a {key, value} list arrives
  // here intact and has to become a map before the typed reading.
  if (r.Kind == "ComputeInstance" || r.Kind == "ComputeInstanceTemplate") {
    auto flattened = flattenComputeInstanceMetadata(vz);
    if (!flattened) return Fail(Errorf("error running custom flatteners: %w", flattened.error()));
    vz = std::move(*flattened);
  }
  // Scalars have not been checked so far. This step reads "7" as 7 for an integer field and
  // refuses "seven".
  return MapToResourceConfig(*r.VZResource, vz);
}

platform::Result<platform::vz::ResourceConfig> KRMResourceToVZResourceConfig(const Resource& r,
                                                                            k8s::Client& client) {
  return krmResourceToVZResourceConfig(r, nullptr, client, true);
}

platform::Result<platform::vz::ResourceConfig> KRMResourceToVZResourceConfigBestEffort(const Resource& r,
                                                                                      k8s::Client& client) {
  return krmResourceToVZResourceConfig(r, nullptr, client, false);
}

// Calls convertToVZ for the values, which calls back for block items. Each level puts its own
// prefix on an error, so the message reads as a path from the outer field to the inner one.
platform::Result<Value> KRMObjectToVZObject(const Value& obj, const SchemaMap& block) {
  if (obj.is_null()) return Value(nullptr);
  if (!obj.is_object()) return Fail(platform::Error("expected a map"));
  Value out = Value::object();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    std::string name = text::AsSnakeCase(it.key());
    auto field = block.find(name);
    if (field == block.end()) continue;
    auto v = convertToVZ(*it, field->second);
    if (!v) return Fail(NewError("error converting '%v': %v", it.key(), v.error()));
    // If two document keys give the same snake-case name, the one visited later wins.
    out[name] = std::move(*v);
  }
  return out;
}

// The item limit matters only for a map; a longer list is returned without being counted. Null is
// neither form and fails, and an empty map gives a list holding one empty map.
platform::Result<Value> toList(const Value& value, const Schema& schema) {
  if (value.is_array()) return value;
  if (value.is_object()) {
    if (schema.max_items != 1) return Fail(platform::Error("cannot interpret map as list without maxItems == 1"));
    return Value::array({value});
  }
  return Fail(platform::Error("cannot interpret non-list as list"));
}

platform::Result<Value> convertToVZ(const Value& value, const Schema& schema) {
  switch (schema.type) {
    case ValueType::kBool:
    case ValueType::kInt:
    case ValueType::kFloat:
    case ValueType::kString:
      // Returned without a type check, null included; MapToResourceConfig judges the value later.
      return value;
    case ValueType::kList:
    case ValueType::kSet: {
      TV_TRY(Value list, toList(value, schema));
      // An empty list is accepted before the element type is looked at, so it passes even when the
      // schema has neither block nor elem.
      if (list.empty()) return list;
      Value out = Value::array();
      if (schema.block) {
        for (const Value& item : list) {
          if (!item.is_object()) return Fail(platform::Error("expected list item to be map but was not"));
          auto v = KRMObjectToVZObject(item, *schema.block);
          if (!v) return Fail(NewError("error converting map list item: %v", v.error()));
          out.push_back(std::move(*v));
        }
      } else if (schema.elem) {
        for (const Value& item : list) {
          auto v = convertToVZ(item, *schema.elem);
          if (!v) return Fail(NewError("error converting list item: %v", v.error()));
          out.push_back(std::move(*v));
        }
      } else {
        return Fail(platform::Error("unknown elem type"));
      }
      return out;
    }
    case ValueType::kMap:
      // Keys of a map field are user data such as label names, not field names, so they keep their
      // spelling.
      return deepcopy::DeepCopy(value);
    case ValueType::kInvalid:
      return Fail(platform::Error("schema type is invalid"));
  }
  return Fail(Errorf("unrecognized schema type %v", static_cast<int>(schema.type)));
}

// Walks the tree together with resolveSensitiveFieldsInObj. Keys are looked up in snake case but
// written back in document case, leaving the result ready for the conversion.
platform::Result<Value> resolveSensitiveFields(const Value& obj, const SchemaMap& block, std::string_view ns,
                                               k8s::Client& client, bool must) {
  // The loop reads `obj` and changes only this copy, so erasing a field cannot upset the
  // iteration.
  Value out = deepcopy::DeepCopy(obj);
  if (!obj.is_object()) return out;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    auto field = block.find(text::AsSnakeCase(it.key()));
    if (field == block.end()) continue;
    const Schema& schema = field->second;
    if (schema.type != ValueType::kString) {
      // A side effect is that a block given as a map comes back as a one-element list, which
      // toList later accepts as it is. Wrong list shapes are therefore reported from here, without
      // the "error converting" prefix.
      TV_TRY(out[it.key()], resolveSensitiveFieldsInObj(*it, schema, ns, client, must));
      continue;
    }
    // A null leaves the field unset, as for any other field.
    if (!schema.sensitive || !schema.UserSettable() || it->is_null()) continue;
    TV_TRY(std::optional<std::string> v, resolveSensitiveValue(it.key(), *it, ns, client, must));
    if (v) {
      out[it.key()] = std::move(*v);
    } else {
      out.erase(it.key());
    }
  }
  return out;
}

platform::Result<Value> resolveSensitiveFieldsInObj(const Value& value, const Schema& schema, std::string_view ns,
                                                    k8s::Client& client, bool must) {
  if (schema.type != ValueType::kList && schema.type != ValueType::kSet) return value;
  TV_TRY(Value list, toList(value, schema));
  // With no item schema there is nothing to search; convertToVZ rejects such a list later unless
  // it is empty.
  if (!schema.block && !schema.elem) return list;
  for (Value& item : list) {
    if (schema.block) {
      if (!item.is_object()) return Fail(platform::Error("expected list item to be map but was not"));
      TV_TRY(item, resolveSensitiveFields(item, *schema.block, ns, client, must));
    } else {
      TV_TRY(item, resolveSensitiveFieldsInObj(item, *schema.elem, ns, client, must));
    }
  }
  return list;
}

platform::Result<std::string> getSecretVal(const v1alpha1::SecretKeyReference& ref, std::string_view ns,
                                           k8s::Client& client) {
  k8s::NamespacedName secret_name{std::string(ns), ref.name};
  auto secret = client.Get(kSecretGVK, ns, ref.name);
  if (!secret) {
    // A missing secret gets an error type of its own that callers can look up, while other read
    // failures become plain text with the secret's name.
    if (platform::kube::IsNotFound(secret.error())) return Fail(k8s::AsError(k8s::SecretNotFoundError{secret_name}));
    return Fail(NewError("error getting Secret %v: %v", secret_name, secret.error()));
  }
  // Points into `secret`, which must stay alive until the key has been decoded.
  const Value* data = secret->is_object() && secret->contains("data") ? &(*secret)["data"] : nullptr;
  if (!data || !data->is_object() || !data->contains(ref.key) || !(*data)[ref.key].is_string())
    return Fail(k8s::AsError(k8s::KeyInSecretNotFoundError{ref.key, secret_name}));
  // Secret data travels base64-encoded; the decoder's message names only a
  // byte position.
  auto decoded = platform::Base64Decode((*data)[ref.key].get<std::string>());
  if (!decoded) return Fail(NewError("error decoding key %v of Secret %v: %v", ref.key, secret_name, decoded.error()));
  return std::move(*decoded);
}

// The order in the mapping entry decides, not the order of the annotations: with folder listed
// before organization and both annotated, only the folder is set. An entry without containers
// needs no annotation.
platform::Status resolveContainerValue(Value& config, const Resource& r, k8s::Client& client) {
  auto containers = v1alpha1::Items(r.ResourceConfig.containers);
  if (containers.empty()) return platform::Ok();
  const auto& annotations = r.GetAnnotations();
  for (const v1alpha1::Container& c : containers) {
    const std::string* key = containerAnnotation(c.type);
    if (!key) return Fail(Errorf("unrecognized container type %v", c.type));
    auto it = annotations.find(*key);
    if (it == annotations.end() || it->second.empty()) continue;
    auto v = resolveValueTemplate(c.valueTemplate, it->second, r, client);
    if (!v) return Fail(NewError("error resolving templated value: %v", v.error()));
    if (auto st = setValue(config, c.vzField, *v); !st)
      return Fail(NewError("error setting container value: %v", st.error()));
    return platform::Ok();
  }
  return Fail(platform::Error("no annotation found that matches one of the required containers"));
}

platform::Result<std::string> resolveNameMetadataMapping(const Resource& r, k8s::Client& client) {
  // The template "widgets/{{value}}" with the metadata name w1 gives widgets/w1.
  return resolveValueTemplate(r.ResourceConfig.metadataMapping.nameValueTemplate, r.GetName(), r, client);
}

platform::Status setValue(Value& m, std::string_view path, Value value) {
  // The path is used without a change of case, so it must already match the keys of `m`. A key
  // that itself contains a dot cannot be reached this way.
  return setValueAt(m, text::Split(path, '.'), std::move(value));
}

platform::Result<Value> flattenComputeInstanceMetadata(const Value& config) {
  auto it = config.is_object() ? config.find("metadata") : config.end();
  // Absent and null metadata both come back unchanged rather than as an empty map.
  if (!config.is_object() || it == config.end() || it->is_null()) return config;
  if (!it->is_array()) return Fail(platform::Error("metadata field not in expected list format"));
  auto map = convertStructuredListToMap(*it);
  if (!map) return Fail(Errorf("error converting structured list to map: %w", map.error()));
  Value out = deepcopy::DeepCopy(config);
  out["metadata"] = std::move(*map);
  return out;
}

platform::Result<Value> convertStructuredListToMap(const Value& list) {
  Value out = Value::object();
  for (const Value& element : list) {
    if (!element.is_object()) return Fail(platform::Error("could not process metadata list element as object"));
    auto key = element.find("key");
    if (key == element.end() || !key->is_string())
      return Fail(Errorf("metadata list element's key is not string: %+v", key == element.end() ? Value() : *key));
    auto value = element.find("value");
    // An element without a value keeps its key, with null.
    Value v = value == element.end() ? Value(nullptr) : *value;
    const std::string& k = key->get_ref<const std::string&>();
    // A repeated key fails even when both values are equal; plain assignment would silently keep
    // the last one.
    if (auto prev = out.find(k); prev != out.end())
      return Fail(Errorf("duplicate values set for key '%v': [%v, %v]", k, *prev, v));
    out[k] = std::move(v);
  }
  return out;
}

}  // namespace bridge::krmtovz

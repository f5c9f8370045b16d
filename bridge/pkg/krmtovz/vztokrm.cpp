/*
 * Turns the provider state of a cloud object into the spec, status, labels, name and annotations
 * of a resource document. GetSpecAndStatusFromState makes a map of the state and walks the type's
 * schema over it. convertVZMapToDRELMap picks the fields of a block, and ConvertField or the
 * reference and set converters shape each value. Nested blocks lead back into
 * convertVZMapToDRELMap with a longer dotted path, and the previous spec goes down beside the
 * state. The converted map is then split by schema into spec and status. Labels, name and
 * annotations have entry points of their own, each of which builds the state map anew.
 */
#include "bridge/pkg/krmtovz/vztokrm.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>

#include "bridge/pkg/deepcopy/deepcopy.h"
#include "bridge/pkg/k8s/k8s.h"
#include "bridge/pkg/krmtovz/appliedrecord.h"
#include "bridge/pkg/krmtovz/krmtovz.h"
#include "bridge/pkg/krmtovz/managedfields.h"
#include "bridge/pkg/krmtovz/references.h"
#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/text/text.h"
#include "bridge/pkg/util/util.h"
#include "platform/format.h"
#include "platform/vz/field_reader.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/set.h"
#include "platform/vz/value.h"

namespace bridge::krmtovz {
namespace {

using platform::Errorf;
using platform::Fail;
using platform::vz::Schema;
using platform::vz::SchemaMap;
using platform::vz::ValueType;

bool Contains(std::span<const std::string> list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// One lasting null, so that a lookup that finds nothing can still return a reference.
const Value kNull = nullptr;

// The value of `key` in a map; null when absent or when `m` is not a map.
const Value& Member(const Value& m, std::string_view key) {
  // The result refers into `m` or to kNull, so `m` must stay alive and unchanged while the
  // reference is in use. A key held as null and an absent key look the same to the caller.
  if (!m.is_object()) return kNull;
  auto it = m.find(key);
  return it == m.end() ? kNull : *it;
}

// Fields the document never shows in its spec: they come from metadata,
// location, annotations, or are not the document's at all.
bool IsExcluded(const v1alpha1::ResourceConfig& entry, const std::string& qualified) {
  // Names are compared as full dotted paths: a mapping to `name` drops the top-level field but
  // keeps a `boot.name`.
  if (qualified == entry.metadataMapping.name || qualified == entry.metadataMapping.labels) return true;
  // Both fields go for any locality, so a regional resource shows no `zone` either. The place
  // comes back as `location` in GetSpecAndStatusFromState.
  if (!entry.locationality.empty() && (qualified == "zone" || qualified == "region")) return true;
  if (Contains(v1alpha1::Items(entry.ignoredFields), qualified)) return true;
  // Directives and container fields come back as annotations, through GetAnnotationsFromState.
  if (Contains(v1alpha1::Items(entry.directives), qualified)) return true;
  for (const v1alpha1::Container& c : v1alpha1::Items(entry.containers))
    if (c.vzField == qualified) return true;
  return false;
}

const v1alpha1::ReferenceConfig* ReferenceForField(const v1alpha1::ResourceConfig& entry, std::string_view vz_field) {
  // The first entry with this exact path wins. Null tells the caller to convert the field by its
  // schema type instead.
  for (const v1alpha1::ReferenceConfig& ref : v1alpha1::Items(entry.resourceReferences))
    if (ref.vzField == vz_field) return &ref;
  return nullptr;
}

// The state as a map of every attribute of the record's resource type.
platform::Result<Value> StateMapOf(const Resource& r, const platform::vz::InstanceState* state) {
  // GetSpecAndStatusFromState reads the type's schema through the same pointer and relies on this
  // check having run first.
  if (!r.VZResource) return Fail(Errorf("resource %v has no provider resource type", r.ResourceConfig.name));
  return InstanceStateToMap(*r.VZResource, state);
}

bool IsZeroNumber(const Value& v) { return v.is_number() && v.get<double>() == 0; }

// Whether the zero value (false, 0, "") of an optional field says what
// leaving the field out does not, so that a document holding it must keep
// it: the field's default is another value (left out, the plan takes the
// default: a network's `auto_create_subnetworks = false` would come back as
// true), or the type sends a configured zero (left out, the request leaves
// the field to the service). Any other zero is what its absence means.
bool ZeroIsASetting(const Schema& schema) {
  // A default that is present decides alone. With a default of 1460 a 0 is kept; with a default of
  // false a false is dropped, whatever zero_is_sent says. A default function's result is not known
  // here, so a zero beside one is kept.
  if (!schema.UserSettable()) return false;
  if (!schema.default_value.is_null()) return !platform::vz::IsZeroValue(schema.default_value);
  return schema.default_func || schema.zero_is_sent;
}

// One field of a block in document form (null: nothing written).
platform::Result<Value> ConvertField(const std::string& field, const Schema& schema, const Value& state,
                                     const Value& prev_spec, const v1alpha1::ResourceConfig& entry,
                                     const std::string& qualified) {
  // The state is keyed by provider name and the previous spec by document key: `port_range` in one
  // is `portRange` in the other.
  std::string key = text::snakeCaseToUpperCamelCase(field);
  const Value& state_value = Member(state, field);
  const Value& prev_value = Member(prev_spec, key);
  // One side is enough to go on: a scalar that the state lacks still comes back from the previous
  // spec.
  if (state_value.is_null() && prev_value.is_null()) return Value(nullptr);
  // This has to come before the switch, where the previous value of a scalar wins. For these
  // fields the state wins, and a field the state lacks is left out even if the user wrote it.
  if (IsVELTManagedFieldOnRead(entry.kind, qualified)) return state_value;
  switch (schema.type) {
    case ValueType::kBool:
      // The user's value is returned as written, without a look at the state, so a "false" given
      // as text stays text.
      if (!prev_value.is_null()) return prev_value;
      // A required field is written even when it is false, since a document without it would be
      // incomplete.
      if (!schema.required && state_value == false && !ZeroIsASetting(schema)) return Value(nullptr);
      return state_value;
    case ValueType::kInt:
    case ValueType::kFloat:
      if (!prev_value.is_null()) return prev_value;
      if (!schema.required && IsZeroNumber(state_value) && !ZeroIsASetting(schema)) return Value(nullptr);
      return state_value;
    case ValueType::kString: {
      // For a secret this returns the user's own object, such as a `valueFrom`, so the plain text
      // in the state does not enter the document.
      if (!prev_value.is_null()) return prev_value;
      if (!state_value.is_string()) return Value(nullptr);
      // An empty secret has no document form: `{value: ""}` reads as none.
      if (state_value.get_ref<const std::string&>().empty() && (schema.sensitive || !ZeroIsASetting(schema)))
        return Value(nullptr);
      // Sensitive text that the cloud computes is not wrapped: it goes to the status as plain
      // text.
      if (schema.sensitive && schema.UserSettable()) return Value{{"value", state_value}};
      return state_value;
    }
    case ValueType::kList:
    case ValueType::kSet: {
      // A list or set that the state does not hold is left out, whatever
      // the previous spec had: the cloud object has none.
      if (!state_value.is_array() || state_value.empty()) return Value(nullptr);
      // The state holds such a block as a one-item list and the document as the object itself:
      // `[{"type": "pd-ssd"}]` becomes `{"type": "pd-ssd"}`. The test stands before the one for
      // sets, so a set of at most one block is unwrapped too and not matched by hash.
      if (schema.max_items == 1 && schema.block) {
        const Value& prev_item = prev_value.is_object() ? prev_value : kNull;
        return convertVZMapToDRELMap(state_value.front(), prev_item, *schema.block, entry, qualified);
      }
      // A set the user can't write has no user's order to keep, so it is converted like a list
      // below.
      if (schema.type == ValueType::kSet && schema.UserSettable())
        return convertVZSetToDRELSet(state_value, prev_value, schema, entry, qualified);
      if (schema.block) {
        Value out = Value::array();
        for (std::size_t i = 0; i < state_value.size(); ++i) {
          Value prev_item = nullptr;
          // Blocks of a list are paired with the previous spec by position in the state. Past the
          // end of the previous list, or beside an item that is not a map, the block is converted
          // from the state alone.
          if (prev_value.is_array() && i < prev_value.size() && prev_value[i].is_object()) prev_item = prev_value[i];
          TV_TRY(Value item, convertVZMapToDRELMap(state_value[i], prev_item, *schema.block, entry, qualified));
          // A block with nothing to show is dropped, so the result can be shorter than the state's
          // list: `{"a": "x"}, {"b": 0}, {"a": "y"}` gives two items.
          if (!item.is_null()) out.push_back(std::move(item));
        }
        return out.empty() ? Value(nullptr) : out;
      }
      // Lists of plain values come from the state as they are; unlike a scalar, they do not take
      // the user's form.
      return deepcopy::DeepCopy(state_value);
    }
    case ValueType::kMap:
      if (!state_value.is_object() || state_value.empty()) return Value(nullptr);
      // Maps also ignore the previous spec. For virtual machines expandComputeInstanceMetadata
      // puts the user's metadata back afterwards.
      return deepcopy::DeepCopy(state_value);
    case ValueType::kInvalid:
      return Fail(Errorf("schema type is invalid"));
  }
  // Each case above returns, so this is reached by a value for which there is no case.
  return Fail(Errorf("unrecognized schema type %v", static_cast<int>(schema.type)));
}

}  // namespace

// The schema drives the loop, not the state: a state key without a schema entry, such as `id`, is
// not carried over. Since ConvertField calls back here for blocks, the same rules for exclusion
// and references hold at each depth.
platform::Result<Value> convertVZMapToDRELMap(const Value& state, const Value& prev_spec, const SchemaMap& schemas,
                                              const v1alpha1::ResourceConfig& entry, const std::string& prefix) {
  Value out = Value::object();
  for (const auto& [field, schema] : schemas) {
    // Gives `boot.kms_key` for field `kms_key` under `boot`, the form in which the entry lists its
    // paths. List positions are not part of it, so all items of a list share one path.
    std::string qualified = prefix.empty() ? field : prefix + "." + field;
    // Tested before the references, so an excluded field is dropped even when it is a reference.
    if (IsExcluded(entry, qualified)) continue;
    if (const v1alpha1::ReferenceConfig* ref = ReferenceForField(entry, qualified)) {
      // A reference stands under its own key: `network` becomes `networkRef`. The split in
      // GetSpecAndStatusFromState has to look under the same key.
      std::string key = GetKeyForReferenceField(*ref);
      TV_TRY(Value v, convertVZReferenceToDRELReference(field, key, state, prev_spec, *ref));
      if (!v.is_null()) out[key] = std::move(v);
      continue;
    }
    TV_TRY(Value v, ConvertField(field, schema, state, prev_spec, entry, qualified));
    if (!v.is_null()) out[text::snakeCaseToUpperCamelCase(field)] = std::move(v);
  }
  // Null rather than an empty map lets the callers leave out a block in which nothing was written.
  if (out.empty()) return Value(nullptr);
  return out;
}

platform::Result<Value> convertVZObjToDRELObj(const Value& state, const Value& prev_spec, const SchemaMap& schemas,
                                              const v1alpha1::ResourceConfig& entry, const std::string& prefix) {
  TV_TRY(Value converted, convertVZMapToDRELMap(state, prev_spec, schemas, entry, prefix));
  // The re-encoding also evens out the forms of numbers: a 2 from the state comes out as the
  // floating-point 2.0.
  Value normalized;
  if (auto st = util::Marshal(converted, normalized); !st)
    return Fail(Errorf("error normalizing KRM-ified object: %v", st.error()));
  return normalized;
}

platform::Result<Value> convertVZReferenceToDRELReference(const std::string& field, const std::string& key,
                                                          const Value& state, const Value& prev_spec,
                                                          const v1alpha1::ReferenceConfig& ref) {
  // The key being there is enough, and the state is not compared: a reference given as `{"name":
  // "net-1"}` stays so, although the state holds a full path.
  if (prev_spec.is_object())
    if (auto it = prev_spec.find(key); it != prev_spec.end()) return *it;
  // The reference object of one value, in the form of the setting's first
  // type where it lists several: a list takes that form item by item too, so
  // that its items resolve again.
  auto object_of = [&ref](const Value& value) {
    auto types = v1alpha1::Items(ref.types);
    // The three forms for a value "f/1": without types `{"external": "f/1"}`, with a first type
    // that has a schema type `{key: "f/1"}`, and else `{"folderRef": {"external": "f/1"}}`.
    if (types.empty()) return Value{{"external", value}};
    const v1alpha1::TypeConfig& first = types.front();
    if (!first.jsonSchemaType.empty()) return Value{{first.key, value}};
    return Value{{first.key, Value{{"external", value}}}};
  };
  const Value& v = Member(state, field);
  if (v.is_null()) return Value(nullptr);
  if (v.is_array()) {
    if (v.empty()) return Value(nullptr);
    Value out = Value::array();
    for (const Value& item : v) out.push_back(object_of(item));
    return out;
  }
  // A number or a map has no reference form, so the conversion fails instead of dropping the field
  // without notice.
  if (!v.is_string()) return Fail(Errorf("value of VZ reference field '%v' was neither a string nor a list", field));
  if (v.get_ref<const std::string&>().empty()) return Value(nullptr);
  return object_of(v);
}

platform::vz::SchemaSetFunc getHashFuncForSchema(const Schema& set_field) {
  // The function holds a reference to `set_field`, so the schema must outlive it.
  return [&set_field](const Value& item) { return platform::vz::HashSetItem(set_field, item); };
}

platform::Result<Value> getDefaultValueForVZType(ValueType t) {
  // kInvalid is sorted out first to get a message of its own; after that, a null from ZeroValue
  // marks a type that has no zero value.
  if (t == ValueType::kInvalid) return Fail(Errorf("schema type is invalid"));
  Value zero = platform::vz::ZeroValue(t);
  if (zero.is_null()) return Fail(Errorf("unrecognized schema type %v", static_cast<int>(t)));
  return zero;
}

// Elements from the state and from the user's list both go through here before hashing. Without
// this common form the user's "443" and the state's 443 would not meet.
platform::Result<Value> asHashable(const Schema& set_field, const Value& elem) {
  if (elem.is_null()) return Value(nullptr);
  if (set_field.block) {
    const SchemaMap& block = *set_field.block;
    // Flattening to text and reading back by the schema gives each field its declared type, so
    // 80.0 in an integer field becomes 80.
    auto flat = platform::vz::MapToState(block, elem, 0);
    if (!flat) return Fail(Errorf("unable to convert field to hashable: %v", flat.error()));
    Value out = Value::object();
    for (const auto& [name, field] : block) {
      auto read = platform::vz::ReadFlatField(block, flat->attributes, name);
      if (!read) return Fail(Errorf("unable to read field %v: %v", name, read.error()));
      if (read->exists) {
        out[name] = std::move(read->value);
      } else {
        // An absent field takes its type's zero, so that an element which leaves a field out
        // hashes like one which spells out the zero. `{"port": 80.0}` with an optional list `tags`
        // becomes `{"port": 80, "tags": []}`.
        TV_TRY(out[name], getDefaultValueForVZType(field.type));
      }
    }
    return out;
  }
  if (set_field.elem) {
    // Written as text and read back, so that the element takes its type's
    // form ("10" and 10 hash alike in a set of numbers).
    SchemaMap one{{"v", *set_field.elem}};
    // ReadFlatField reads named fields of a schema, so the bare element is wrapped as the one
    // field "v". Text that does not fit the type, such as "forty" for an integer, fails in the
    // read.
    platform::vz::FlatMap attrs{{"v", platform::vz::FlatText(elem)}};
    auto read = platform::vz::ReadFlatField(one, attrs, "v");
    if (!read) return Fail(Errorf("unable to convert field to hashable: %v", read.error()));
    return read->exists ? std::move(read->value) : Value(nullptr);
  }
  return Fail(Errorf("unknown schema element type %v", "<nil>"));
}

platform::Result<Value> convertVZElemToDRELElem(const Schema& field, const Value& state_elem, const Value& prev_elem,
                                                const v1alpha1::ResourceConfig& entry, const std::string& prefix) {
  if (field.block) {
    // Anything but a map counts as an empty one. With both sides at hand, the block's fields are
    // merged one by one: the user's scalars win and the rest is filled in from the state.
    const Value& state_map = state_elem.is_object() ? state_elem : kNull;
    const Value& prev_map = prev_elem.is_object() ? prev_elem : kNull;
    return convertVZMapToDRELMap(state_map, prev_map, *field.block, entry, prefix);
  }
  // Plain elements that matched by hash are equal in value, so the user's spelling can stand for
  // the state's.
  if (field.elem) return prev_elem.is_null() ? state_elem : prev_elem;
  return prev_elem;
}

platform::Result<Value> convertVZSetToDRELSet(const Value& state_value, const Value& prev_value, const Schema& field,
                                              const v1alpha1::ResourceConfig& entry, const std::string& prefix) {
  // Sets that hold references keep the user's form. A plain test on the
  // text: a field whose name merely starts with the set's name counts too.
  for (const v1alpha1::ReferenceConfig& ref : v1alpha1::Items(entry.resourceReferences))
    if (ref.vzField.starts_with(prefix)) return prev_value;
  if (!state_value.is_array() || state_value.empty()) return Value(nullptr);
  platform::vz::SchemaSetFunc hash = getHashFuncForSchema(field);

  // The state's elements by hash, in the state's order; a later element with
  // the same hash replaces an earlier one.
  std::vector<std::pair<int, Value>> elems;
  // Maps a hash to a position in `elems`. An entry is erased once an element of the user's list
  // claims it, so what is left in `index` marks the state's elements still to be added.
  std::unordered_map<int, std::size_t> index;
  for (const Value& e : state_value) {
    TV_TRY(Value h, asHashable(field, e));
    int code = hash(h);
    if (auto it = index.find(code); it != index.end()) {
      // The replacement keeps the position of the first element with this hash.
      elems[it->second].second = e;
    } else {
      index.emplace(code, elems.size());
      elems.emplace_back(code, e);
    }
  }

  Value out = Value::array();
  if (prev_value.is_array()) {
    for (const Value& prev : prev_value) {
      if (prev.is_null()) {
        // A null in the user's list has nothing to match and is kept in its place.
        out.push_back(nullptr);
        continue;
      }
      Value provider_form = prev;
      // A block in the user's list is in document form. It has to become provider form first,
      // because the hash works on provider field names: `portRange` must be `port_range` by then.
      if (field.block) {
        auto converted = KRMObjectToVZObject(prev, *field.block);
        if (!converted) return Fail(Errorf("error converting set object: %v", converted.error()));
        provider_form = std::move(*converted);
      }
      TV_TRY(Value h, asHashable(field, provider_form));
      auto it = index.find(hash(h));
      // An element the user listed must be in the state. A changed spelling is enough to fail: "A"
      // in the spec finds no "a" in the state.
      if (it == index.end()) return Fail(Errorf("expected state's set to have value explicitly provided in spec"));
      // The conversion has to read the state's element before the next lines clear it and give up
      // its index entry.
      TV_TRY(Value item, convertVZElemToDRELElem(field, elems[it->second].second, prev, entry, prefix));
      out.push_back(std::move(item));
      elems[it->second].second = nullptr;
      // From here on the element is claimed and the last loop skips it. A second element of the
      // user's list with the same hash finds no entry and ends in the error above.
      index.erase(it);
    }
  }
  for (const auto& [code, e] : elems) {
    // Adds the state's unclaimed elements in the state's order: with [b, a] from the user and [a,
    // b, c] in the state, the result is [b, a, c].
    if (!index.contains(code)) continue;
    TV_TRY(Value item, convertVZElemToDRELElem(field, e, Value(nullptr), entry, prefix));
    out.push_back(std::move(item));
  }
  if (out.empty()) return Value(nullptr);
  return out;
}

platform::Result<FoundValue> getLocationValueFromResourceOrState(const Resource& r, const Value& state) {
  const Value& prev = Member(r.Spec, "location");
  // The user's location is taken before the locality is looked at, so even an entry with an
  // unknown locality succeeds when a location was given.
  if (!prev.is_null()) return FoundValue{prev, true};
  const std::string& locationality = r.ResourceConfig.locationality;
  if (locationality.empty()) return FoundValue{};
  if (locationality == v1alpha1::LocationalityGlobal) return FoundValue{Value("global"), true};
  const char* key = nullptr;
  if (locationality == v1alpha1::LocationalityZonal) {
    key = "zone";
  } else if (locationality == v1alpha1::LocationalityRegional) {
    key = "region";
  } else {
    return Fail(Errorf("unknown location type: %v", locationality));
  }
  if (!state.is_object()) return FoundValue{};
  // Looked up with find rather than Member because a key held as null counts as found here, with a
  // null value, while an absent key does not.
  auto it = state.find(key);
  if (it == state.end()) return FoundValue{};
  return FoundValue{*it, true};
}

Value expandComputeInstanceMetadata(const Value& converted, const Resource& r) {
  const Value& metadata = Member(r.Spec, "metadata");
  if (metadata.is_null()) return converted;
  // `converted` is null when no field was written; the metadata then starts a new map.
  Value out = converted.is_object() ? converted : Value::object();
  // The state holds a map such as `{"startup": "echo"}` while the user writes a list of key and
  // value pairs, so the user's list replaces the converted map as a whole.
  out["metadata"] = deepcopy::DeepCopy(metadata);
  return out;
}

platform::Result<SpecAndStatus> GetSpecAndStatusFromState(const Resource& r, const platform::vz::InstanceState* state) {
  // Must stay ahead of the use of `r.VZResource` on the next line, since it fails when there is no
  // type.
  TV_TRY(Value state_map, StateMapOf(r, state));
  const SchemaMap& schema = r.VZResource->schema;
  TV_TRY(Value converted, convertVZObjToDRELObj(state_map, r.Spec, schema, r.ResourceConfig, ""));
  // Has to run before the split below, which takes its values from `converted`.
  if (r.Kind == "ComputeInstance" || r.Kind == "ComputeInstanceTemplate")
    converted = expandComputeInstanceMetadata(converted, r);

  Value spec = Value::object();
  Value status = Value::object();
  for (const auto& [field, field_schema] : schema) {
    std::string key = text::snakeCaseToUpperCamelCase(field);
    // `converted` holds a reference under its document key, so `network` has to be looked up as
    // `networkRef`. Without a single key in the entry, the field's own name is used.
    if (const v1alpha1::ReferenceConfig* ref = ReferenceForField(r.ResourceConfig, field);
        ref && !ref->typeConfig.key.empty())
      key = ref->typeConfig.key;
    const Value& v = Member(converted, key);
    if (v.is_null()) continue;
    // A field that is both settable and computed goes to the spec. A field that is neither is
    // written nowhere.
    if (field_schema.UserSettable()) {
      spec[key] = v;
    } else if (field_schema.computed) {
      status[key] = v;
    }
  }
  TV_TRY(FoundValue location, getLocationValueFromResourceOrState(r, state_map));
  // Set after the loop, as `zone` and `region` were excluded from the conversion. It replaces any
  // `location` the loop may have written.
  if (location.found) spec["location"] = std::move(location.value);
  // Conditions are not read from the provider state, so they are copied over from the previous
  // status, even when null.
  if (r.Status.is_object())
    if (auto it = r.Status.find("conditions"); it != r.Status.end()) status["conditions"] = deepcopy::DeepCopy(*it);
  // What the bridge last applied stays with the object while there is one.
  if (r.Status.is_object() && !platform::vz::StateEmpty(state))
    if (auto it = r.Status.find(AppliedRecordKey); it != r.Status.end() && !it->is_null())
      status[std::string(AppliedRecordKey)] = deepcopy::DeepCopy(*it);

  SpecAndStatus out;
  // An empty map is not handed out: the member stays null, as SpecAndStatus promises.
  if (!spec.empty()) out.Spec = std::move(spec);
  if (!status.empty()) out.Status = std::move(status);
  return out;
}

platform::Result<FoundValue> getNestedFieldFromState(const Value& state, const std::vector<std::string>& path) {
  const Value* cur = &state;
  // Names the step before the current one for the error text; it is still empty when the state
  // itself is not a map.
  std::string previous;
  for (const std::string& step : path) {
    // Fails when the path goes on below a plain value, such as `name.x` where `name` is text. A
    // path that merely ends early is reported as not found.
    if (!cur->is_object())
      return Fail(Errorf("expected '%v' to be of type '%v' instead got '%v'", previous, "map", cur->type_name()));
    auto it = cur->find(step);
    if (it == cur->end() || it->is_null()) return FoundValue{};
    cur = &*it;
    // A block of at most one item is held as a one-item list.
    if (cur->is_array()) {
      if (cur->empty()) return FoundValue{};
      // This holds for the last step as well: a path that ends at a list gives the list's first
      // item.
      cur = &cur->front();
    }
    previous = step;
  }
  return FoundValue{*cur, true};
}

platform::Result<FoundValue> getNestedMapFromState(const Value& state, const std::vector<std::string>& path) {
  TV_TRY(FoundValue v, getNestedFieldFromState(state, path));
  // Not found passes through without an error; a value that was found must be a map.
  if (v.found && !v.value.is_object())
    return Fail(Errorf("expected type '%v' instead got '%v'", "map", v.value.type_name()));
  return v;
}

platform::Result<std::map<std::string, std::string>> GetLabelsFromState(const Resource& r,
                                                                        const platform::vz::InstanceState* state) {
  TV_TRY(Value state_map, StateMapOf(r, state));
  TV_TRY(FoundValue m, getNestedMapFromState(state_map, text::Split(r.ResourceConfig.metadataMapping.labels, '.')));
  std::map<std::string, std::string> labels;
  if (!m.found) return labels;
  // A label that is not text is written in the provider's flat text form, so that no label is lost
  // for its type.
  for (auto it = m.value.begin(); it != m.value.end(); ++it)
    labels[it.key()] = it->is_string() ? it->get<std::string>() : platform::vz::FlatText(*it);
  return labels;
}

platform::Result<std::string> GetNameFromState(const Resource& r, const platform::vz::InstanceState* state) {
  const std::string& mapping = r.ResourceConfig.metadataMapping.name;
  // Without a mapping the answer is known before a state map is built, so a record with no type
  // does not fail here.
  if (mapping.empty()) return std::string();
  TV_TRY(Value state_map, StateMapOf(r, state));
  TV_TRY(FoundValue v, getNestedFieldFromState(state_map, text::Split(mapping, '.')));
  // A found value can still be null, when it is the null first item of a list.
  if (!v.found || v.value.is_null()) return std::string();
  return v.value.is_string() ? v.value.get<std::string>() : platform::vz::FlatText(v.value);
}

std::pair<std::string, bool> getValueFromState(const Value& state, const std::string& key) {
  const Value& v = Member(state, key);
  if (v.is_null()) return {"", false};
  std::string s = v.is_string() ? v.get<std::string>() : platform::vz::FlatText(v);
  // Empty text counts as missing, but a boolean false does not, as it reads "false".
  if (s.empty()) return {"", false};
  return {s, true};
}

namespace {
constexpr std::string_view kValuePlaceholder = "{{value}}";
}  // namespace

platform::Result<std::map<std::string, std::string>> GetAnnotationsFromState(const Resource& r,
                                                                             const platform::vz::InstanceState* state) {
  TV_TRY(Value state_map, StateMapOf(r, state));
  const v1alpha1::ResourceConfig& entry = r.ResourceConfig;
  std::map<std::string, std::string> annotations;
  const auto& given = r.GetAnnotations();
  for (const std::string& directive : v1alpha1::Items(entry.directives)) {
    const std::string key = k8s::DirectiveAnnotation(directive);
    if (!Contains(v1alpha1::Items(entry.ignoredFields), directive)) {
      // The state's value wins over the annotation the user gave. If the state has none, or the
      // directive is ignored, the user's annotation is used below.
      if (auto [v, found] = getValueFromState(state_map, directive); found) {
        annotations[key] = v;
        continue;
      }
    }
    // A directive the user set stays as set, ignored or empty: the next
    // fetch of the returned document, its delete included, takes it from
    // there (without it the field's default would steer the delete).
    if (auto a = given.find(key); a != given.end()) annotations[key] = a->second;
  }
  for (const v1alpha1::Container& c : v1alpha1::Items(entry.containers)) {
    auto [v, found] = getValueFromState(state_map, c.vzField);
    if (!found) continue;
    // A container whose value template ("folders/{{value}}") made the field
    // shows the value the template was given, and only when the field has
    // the template's form: a folder's parent "organizations/1" gives the
    // organization annotation "1" and no folder annotation, so the returned
    // document applies unchanged.
    if (std::size_t at = c.valueTemplate.find(kValuePlaceholder); at != std::string::npos) {
      std::string_view prefix = std::string_view(c.valueTemplate).substr(0, at);
      std::string_view suffix = std::string_view(c.valueTemplate).substr(at + kValuePlaceholder.size());
      // With the template "folders/{{value}}" the field "folders/77" passes and "folders/" does
      // not, as nothing would be left for the value. The length test also keeps the subtraction on
      // the next line from going below zero when prefix and suffix overlap.
      if (v.size() <= prefix.size() + suffix.size() || !v.starts_with(prefix) || !v.ends_with(suffix)) continue;
      // For "folders/77" this takes 10 - 8 - 0 = 2 characters from position 8, which gives "77".
      v = v.substr(prefix.size(), v.size() - prefix.size() - suffix.size());
    }
    const std::string* key = nullptr;
    if (c.type == v1alpha1::ContainerTypeProject) {
      key = &k8s::ProjectIDAnnotation;
    } else if (c.type == v1alpha1::ContainerTypeFolder) {
      key = &k8s::FolderIDAnnotation;
    } else if (c.type == v1alpha1::ContainerTypeOrganization) {
      key = &k8s::OrgIDAnnotation;
    } else {
      // Reached when the field has a value that fits the template; for a container without one, an
      // unknown type goes unnoticed.
      return Fail(Errorf("unrecognized container type %v", c.type));
    }
    annotations[*key] = v;
  }
  return annotations;
}

}  // namespace bridge::krmtovz

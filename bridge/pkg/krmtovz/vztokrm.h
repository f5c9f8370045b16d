// Provider state back to a resource document: the spec, status, labels and
// annotations of a document from the provider state of its cloud object.
//
// The previous spec of the document guides the conversion: values the user
// wrote come back in the user's form where the state holds the same thing in
// provider form, references come back as they were given, set elements keep
// the user's order, and fields that only the cloud sets go to the status.
//
// Generic values are JSON values; "none" is null throughout (a map
// conversion that writes nothing gives null, and so does a reference or set
// conversion with nothing to show).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/pkg/apis/core/v1alpha1/servicemapping_types.h"
#include "platform/error.h"
#include "platform/vz/schema.h"

namespace platform::vz {
struct InstanceState;
}

namespace bridge::krmtovz {

struct Resource;
using Value = nlohmann::json;

struct SpecAndStatus {
  Value Spec = nullptr;    // a map, or null when empty
  Value Status = nullptr;  // a map, or null when empty
};

// A value looked up in a state map, with whether it was found.
struct FoundValue {
  Value value = nullptr;
  bool found = false;
};

// The document's spec and status from a provider state (null: all
// attributes unset), guided by the record's previous spec and status.
platform::Result<SpecAndStatus> GetSpecAndStatusFromState(const Resource& r, const platform::vz::InstanceState* state);

// The state map of a block converted to document form, then normalised by
// the JSON re-encoding.
platform::Result<Value> convertVZObjToDRELObj(const Value& state, const Value& prev_spec,
                                              const platform::vz::SchemaMap& schemas,
                                              const v1alpha1::ResourceConfig& entry, const std::string& prefix);
// The state map of a block in document form; null when nothing is written.
// `prefix` is the dotted provider path of the block ("" at the top level).
platform::Result<Value> convertVZMapToDRELMap(const Value& state, const Value& prev_spec,
                                              const platform::vz::SchemaMap& schemas,
                                              const v1alpha1::ResourceConfig& entry, const std::string& prefix);
// A reference field: the user's form when the previous spec has the key,
// else the state's value as {external: ...} (or under the first type's key).
platform::Result<Value> convertVZReferenceToDRELReference(const std::string& field, const std::string& key,
                                                          const Value& state, const Value& prev_spec,
                                                          const v1alpha1::ReferenceConfig& ref);
// A set field: the previous list's elements in their order (each matched
// to the state's element with the same hash), then the state's other ones.
platform::Result<Value> convertVZSetToDRELSet(const Value& state_value, const Value& prev_value,
                                              const platform::vz::Schema& field,
                                              const v1alpha1::ResourceConfig& entry, const std::string& prefix);
// One set element; `field` is the set field (its element schema or block).
platform::Result<Value> convertVZElemToDRELElem(const platform::vz::Schema& field, const Value& state_elem,
                                                const Value& prev_elem, const v1alpha1::ResourceConfig& entry,
                                                const std::string& prefix);

// Set matching: the set field's hash function (its own, else the default
// hash of its element); an element in the typed form the hash expects; the
// zero value of a type.
platform::vz::SchemaSetFunc getHashFuncForSchema(const platform::vz::Schema& set_field);
platform::Result<Value> asHashable(const platform::vz::Schema& set_field, const Value& elem);
platform::Result<Value> getDefaultValueForVZType(platform::vz::ValueType t);

// The document's location: the previous spec's, else from the state by the
// entry's locationality.
platform::Result<FoundValue> getLocationValueFromResourceOrState(const Resource& r, const Value& state);

// The labels of the state's label field (empty when the entry has none or
// the state holds none).
platform::Result<std::map<std::string, std::string>> GetLabelsFromState(const Resource& r,
                                                                        const platform::vz::InstanceState* state);
// The name held in the state's name field ("" when there is none).
platform::Result<std::string> GetNameFromState(const Resource& r, const platform::vz::InstanceState* state);
// A value at a path of provider fields; a list on the way stands for its
// first item (a block of at most one item). Null and missing are not found.
platform::Result<FoundValue> getNestedFieldFromState(const Value& state, const std::vector<std::string>& path);
// The same, with the value required to be a map.
platform::Result<FoundValue> getNestedMapFromState(const Value& state, const std::vector<std::string>& path);

// The directive and container annotations of the state (the document's
// previous annotations are not carried over).
platform::Result<std::map<std::string, std::string>> GetAnnotationsFromState(const Resource& r,
                                                                             const platform::vz::InstanceState* state);
// A present, non-null, non-empty value of the state map as text.
std::pair<std::string, bool> getValueFromState(const Value& state, const std::string& key);

// Virtual machines: the previous spec's metadata list replaces the state's
// metadata map when the previous spec has one.
Value expandComputeInstanceMetadata(const Value& converted, const Resource& r);

}  // namespace bridge::krmtovz

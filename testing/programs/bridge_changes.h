// The change steps of the bridge's reader cases that a document's kind makes
// from its type's marks (provider_driver bridge-marks, bridge-changes): every
// field the read never gives back (a write-only input or a secret, at any
// depth) and every field the object's id is formed from, each changed alone
// in the document, with what the change must come to: refused, naming the
// field, when it needs a new object (the field, or a block it is in, is
// force-new; an id field names another object), else applied with a write.
//
// The marks are read from the type's schema and the mapping entry alone, as
// the descriptions state them, never from the bridge's own reading of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/pkg/apis/core/v1alpha1/servicemapping_types.h"
#include "platform/error.h"
#include "platform/vz/schema.h"

namespace bridge_changes {

using json = nlohmann::json;

struct Mark {
  enum class Kind { kWriteOnly, kSecret, kId };
  Kind kind = Kind::kWriteOnly;
  // A field: its path of schema names ("disk_encryption_key.raw_key"); an id
  // field: the placeholder of the id template ("instance", "region").
  std::string key;
  // A change of it needs a new object.
  bool replaces = false;
  // Where the document holds an id field: "reference", "location",
  // "container", "directive" or "spec".
  std::string source;
};
const char* KindName(Mark::Kind k);

// The marks of an entry and its provider type.
std::vector<Mark> MarksOf(const bridge::v1alpha1::ResourceConfig& entry, const platform::vz::SchemaMap& schema);

// A document and its configuration in the provider's form (the bridge's
// conversion of it), the check of a changed one, and the candidates of a
// changed text; the driver supplies them.
struct Conversion {
  std::function<platform::Result<json>(const json& document)> config;
};

// One change: the document with one marked field changed and what it must
// come to ("refused" with the name the refusal lists, or "applies").
struct Change {
  std::string field;   // the mark's key
  std::string expect;  // "refused" or "applies"
  std::string names;   // a refusal: the field as the refusal names it
  json document;
  // A field's flat path in the configuration, each list of blocks at its
  // first item ("disk.0.key"), and its changed value there.
  std::string path;
  json value;
};

// The changes of `document` (a document of `entry`, applied as it stands),
// one per mark: `skipped` gets "KEY: why" for a mark the document gives no
// change of (it sets no value, or none other is accepted).
std::vector<Change> ChangesOf(const bridge::v1alpha1::ResourceConfig& entry, const platform::vz::SchemaMap& schema,
                              const json& document, const Conversion& convert, std::vector<std::string>& skipped);

}  // namespace bridge_changes

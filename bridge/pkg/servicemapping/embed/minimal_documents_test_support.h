// Minimal resource documents of the built-in mapping entries, made from the
// entry and its provider type's schema: the metadata name, the container
// annotation, the location of a located entry, every required field (blocks
// with their own required fields), and one reference where the entry has
// one, in its external (or plain) form. Values come from the field's type,
// or from a small table of hand values where a field's check wants a form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/pkg/apis/core/v1alpha1/servicemapping_types.h"
#include "platform/error.h"
#include "platform/vz/resource.h"

namespace bridge::minimaldocs {

// The project, region and zone the documents name.
inline constexpr const char* kProject = "p-one";
inline constexpr const char* kRegion = "us-central1";
inline constexpr const char* kZone = "us-central1-a";

struct MinimalDocument {
  nlohmann::json document;
  // The provider field of the reference it carries ("" when none).
  std::string reference;
};

// The built-in mappings in their directory order.
platform::Result<std::vector<v1alpha1::ServiceMapping>> BuiltInMappings();

// The schema of a dotted provider path, walking into the blocks of lists and
// sets on the way; null when the type has no such field.
const platform::vz::Schema* FieldAt(const platform::vz::SchemaMap& schema, std::string_view path);

// The document of entry `rc` of mapping `sm`, served by `type`.
platform::Result<MinimalDocument> MinimalDocumentFor(const v1alpha1::ServiceMapping& sm,
                                                     const v1alpha1::ResourceConfig& rc,
                                                     const platform::vz::Resource& type);

}  // namespace bridge::minimaldocs

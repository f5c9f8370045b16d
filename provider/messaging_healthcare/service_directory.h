// What the service-directory types share: the id validator of namespaces,
// services and endpoints, and the name-splitting import of the service and
// the endpoint, whose long shapes name their parent's parts.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/vz/types.h"
#include "provider/core/resource_descriptor.h"

namespace provider::messaging_healthcare {

// The own id of a namespace, service or endpoint: 2 to 63 characters, a
// lower-case letter first, a lower-case letter or digit last.
platform::vz::Diagnostics validateServiceDirectoryId(const core::DescValue& value, const std::string& key);

// The import of a service or an endpoint. `shapes` are the full name's
// shape and the two shorter ones (without "projects/" and the collection
// words; without the project, which the provider gives). The last
// placeholder of the full shape is the object's own id field; `parent`
// takes the parent's full name, always rebuilt with the collection words
// (a full name's words are not compared, and it stays the id); the shorter
// shapes set `name` and the id to the rebuilt full name.
platform::Status importServiceDirectoryName(platform::vz::ResourceData& d, const core::Config& config,
                                            std::span<const std::string_view> shapes, std::string_view parent);

}  // namespace provider::messaging_healthcare

// Value templates: texts with "{{value}}" and field placeholders such as
// "{{project}}" or "{{host?}}" (a trailing "?" marks an optional one),
// expanded against a resource document.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace bridge::k8s {
class Client;
}

namespace bridge::krmtovz {

struct Resource;

// An expanded text and the last error met while expanding it (a failed
// placeholder expands to the empty text and the expansion goes on).
struct TemplateExpansion {
  std::string Text = {};
  platform::Status Err = {};
};

// Replaces every placeholder, left to right. Each resolves, in this order,
// from a reference setting of that field, the name mapping, the labels
// mapping (an error), the location, a container annotation, a directive
// annotation, then spec and status; an optional one that resolves nowhere
// becomes empty.
TemplateExpansion expandFieldTemplate(std::string_view tmpl, const Resource& r, k8s::Client& client);

// The value of each placeholder of `tmpl` (by its name without a "?"), as
// expandFieldTemplate resolves it; the first that fails fails.
platform::Result<std::map<std::string, std::string>> templateFieldValues(std::string_view tmpl, const Resource& r,
                                                                         k8s::Client& client);

// "{{value}}" replaced by value, then any remaining placeholder expanded.
// An empty template gives the value unchanged.
platform::Result<std::string> resolveValueTemplate(std::string_view tmpl, std::string_view value, const Resource& r,
                                                   k8s::Client& client);
// The same for any value: a text goes through resolveValueTemplate, any other
// value passes an empty template unchanged and fails a non-empty one.
platform::Result<nlohmann::json> resolveValueTemplateFromInterface(std::string_view tmpl, const nlohmann::json& value,
                                                                   const Resource& r, k8s::Client& client);

}  // namespace bridge::krmtovz

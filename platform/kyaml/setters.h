// Setters: named values that a package lets its user fill in. A field
// belongs to the setter NAME when its scalar value carries the line comment
//
//     image: nginx:1.7  # zorp-set: image_tag
//
// (for a list item: `- nginx:1.7  # zorp-set: image_tag`). Setting the
// setter replaces the value of every such field and keeps the comment, so a
// package can be set again and again.
#pragma once

#include <string>
#include <string_view>

#include "platform/kyaml/kio.h"

namespace platform::kyaml {

// The setter a line comment names, or "" when it names none.
std::string SetterName(std::string_view lineComment);

// Sets every field marked for `name` to value; returns how many fields the
// setter marks.
int SetSetter(ResourceList& resources, const std::string& name, const std::string& value);

}  // namespace platform::kyaml

// Three-way merge of resources: the changes between an original and an
// updated version of a package are carried into a destination package that
// may have changed on its own.
//
// Resources are matched by apiVersion, kind, metadata.name and
// metadata.namespace. A resource of the original missing from the update or
// from the destination is removed; one absent from the original and present
// on one side only is taken as that side has it; any other is merged field by
// field (a merge that leaves nothing removes it).
//
// Field rules, for a field with original o, destination d and update u:
//   - mappings merge key by key; lists whose items all are mappings with a
//     "name" merge item by item, matched by name; other values are atomic;
//   - an atomic value that changed upstream (u differs from o) takes u, even
//     when it also changed locally; otherwise d stays;
//   - a field deleted upstream is deleted; a field added upstream is added
//     (after the field that precedes it upstream); a field deleted locally
//     stays deleted unless it changed upstream.
// The merge edits the destination's nodes in place, so everything it does
// not change (comments, key order, scalar styles) stays as written.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/yaml/node.h"

namespace platform::kyaml {

// Merges one resource: changes dest in place. False when nothing is left.
bool MergeResource(const yaml::NodePtr& original, const yaml::NodePtr& dest, const yaml::NodePtr& updated);

// Merges the packages and writes the outcome into destDir (resources that
// changed are formatted; files that lose all their resources are removed).
Status Merge3(const std::string& originalDir, const std::string& updatedDir, const std::string& destDir);

}  // namespace platform::kyaml

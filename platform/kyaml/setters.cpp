/*
 * Finds scalars marked by a line comment and replaces their values. SetSetter sends each resource
 * through walk, which descends into mappings and lists and asks SetterName whether the comment on
 * a value, or on its key, names the wanted setter.
 */
#include "platform/kyaml/setters.h"

#include <re2/re2.h>

namespace platform::kyaml {

using yaml::Node;
using yaml::NodePtr;

namespace {

// Sets a scalar, keeping its style unless the new text needs quoting.
void setScalar(Node& n, const std::string& value) {
  if (n.value() == value) return;
  n.SetValue(value);
}

int walk(const NodePtr& n, const std::string& name, const std::string& value) {
  if (!n) return 0;
  int count = 0;
  auto visit = [&](const NodePtr& holder, const NodePtr& v) {
    // A marked mapping or list is not replaced itself; the walk goes on inside it.
    if (v && v->IsScalar() && (SetterName(v->line_comment()) == name ||
                               (holder && SetterName(holder->line_comment()) == name))) {
      setScalar(*v, value);
      // Counts marked fields, including those that already held the value.
      ++count;
    } else {
      count += walk(v, name, value);
    }
  };
  if (n->IsMapping()) {
    for (const auto& p : n->pairs()) visit(p.key, p.value);
  } else if (n->IsSequence()) {
    for (const auto& item : n->items()) visit(nullptr, item);
  }
  return count;
}

}  // namespace

std::string SetterName(std::string_view lineComment) {
  static const RE2 kMarker(R"(^#\s*zorp-set:\s*([A-Za-z0-9_.\-]+)\s*$)");
  std::string name;
  if (!RE2::FullMatch(lineComment, kMarker, &name)) return "";
  return name;
}

int SetSetter(ResourceList& resources, const std::string& name, const std::string& value) {
  int count = 0;
  for (auto& r : resources) count += walk(r.node(), name, value);
  return count;
}

}  // namespace platform::kyaml

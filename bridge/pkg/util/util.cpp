/*
 * Looks up values inside JSON by a path of keys, and turns integers into doubles for Marshal.
 * NestedField does the walking; NestedFieldOfType adds a type check, and NestedString turns every
 * failure into null. The pointers handed back point into the caller's root, so they are valid only
 * while that value lives and is not restructured.
 */
#include "bridge/pkg/util/util.h"

namespace bridge::util {

namespace {

std::string Joined(const std::vector<std::string>& path, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ".";
    out += path[i];
  }
  return out;
}

// An unlisted type name matches nothing, so a value that is present then gives an error.
bool IsOfType(const nlohmann::json& v, std::string_view type_name) {
  if (type_name == "map") return v.is_object();
  if (type_name == "string") return v.is_string();
  if (type_name == "bool") return v.is_boolean();
  return false;
}

platform::Error AccessorError(const std::vector<std::string>& path, std::size_t n, const nlohmann::json& v,
                              std::string_view want) {
  // The replace handler keeps dump from throwing on text that is not valid UTF-8.
  return platform::Errorf("%v accessor error: %v is of the type %v, expected %v", Joined(path, n),
                          v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                          v.type_name(), want);
}

}  // namespace

platform::Result<const nlohmann::json*> NestedField(const nlohmann::json& root, const std::vector<std::string>& path) {
  if (root.is_null()) return nullptr;
  const nlohmann::json* node = &root;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Only the i keys already followed are named, as they lead to the offending value. A null met
    // here is an error too, unlike a null root.
    if (!node->is_object()) return platform::Fail(AccessorError(path, i, *node, "map"));
    auto it = node->find(path[i]);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

platform::Result<const nlohmann::json*> NestedFieldOfType(const nlohmann::json& root,
                                                          const std::vector<std::string>& path,
                                                          std::string_view type_name) {
  TV_TRY(const nlohmann::json* v, NestedField(root, path));
  if (v && !IsOfType(*v, type_name)) return platform::Fail(AccessorError(path, path.size(), *v, type_name));
  return v;
}

const std::string* NestedString(const nlohmann::json& map, const std::vector<std::string>& path) {
  auto v = NestedField(map, path);
  return v && *v && (*v)->is_string() ? (*v)->get_ptr<const std::string*>() : nullptr;
}

}  // namespace bridge::util

namespace bridge::util::detail {

void NumbersToDoubles(nlohmann::json& v) {
  // Also true for unsigned integers. Magnitudes above 2^53 may be rounded by the conversion.
  if (v.is_number_integer()) {
    v = v.get<double>();
  } else if (v.is_structured()) {
    for (auto& e : v) NumbersToDoubles(e);
  }
}

}  // namespace bridge::util::detail

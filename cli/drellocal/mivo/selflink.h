// Helpers the controllers of the package share: the parts of a resource's
// self link, and the typed record held by a controller's std::any.
#pragma once

#include <any>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace cli::drellocal::mivo {

// The link without a leading "https://", split at every "/".
std::vector<std::string> SelfLinkParts(std::string_view self_link);

// parts[from] .. parts[to-1] joined with "/".
std::string JoinParts(const std::vector<std::string>& parts, std::size_t from, std::size_t to);

// The record a std::any holds, or null when it holds another type.
template <class T>
const T* Held(const std::any& v) {
  return std::any_cast<T>(&v);
}

// The live record a controller's BuildOperations receives: the record, an
// optional record, or nothing (none); any other value fails with "live
// record is not a KIND".
template <class T>
platform::Result<std::optional<T>> HeldLive(const std::any& actual, const char* kind) {
  if (const T* a = Held<T>(actual)) return std::optional<T>(*a);
  if (const auto* o = Held<std::optional<T>>(actual)) return *o;
  if (actual.has_value()) return platform::Fail(platform::Errorf("live record is not a %s", kind));
  return std::optional<T>();
}

}  // namespace cli::drellocal::mivo

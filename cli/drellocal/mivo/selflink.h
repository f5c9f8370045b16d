// Helpers the controllers of the package share: the parts of a resource's
// self link, and the typed record held by a controller's std::any.
#pragma once

#include <any>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace cli::drellocal::mivo

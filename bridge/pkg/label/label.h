// Labels of documents as the provider receives them.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace bridge::label {

// Document labels -> provider labels: keys with exactly one "/" (prefixed
// keys) are dropped, every other label is copied as text, and
// "managed-by-vrask" = "true" is set. A null or absent map gives just that
// label.
nlohmann::json NewVZFromK8SLabels(const nlohmann::json& labels);
nlohmann::json NewVZFromK8SLabels(const std::map<std::string, std::string>& labels);

}  // namespace bridge::label

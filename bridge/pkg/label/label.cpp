/*
 * Builds the provider's label object in one pass; the map overload converts to JSON and defers to
 * the other.
 */
#include "bridge/pkg/label/label.h"

#include <algorithm>

#include "bridge/pkg/k8s/k8s.h"

namespace bridge::label {
namespace {

bool Prefixed(const std::string& key) { return std::count(key.begin(), key.end(), '/') == 1; }

std::string AsText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  // Invalid UTF-8 inside a nested value is replaced rather than thrown on; the number 5 becomes
  // "5".
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

nlohmann::json NewVZFromK8SLabels(const nlohmann::json& labels) {
  nlohmann::json out = nlohmann::json::object();
  if (labels.is_object())
    for (const auto& [k, v] : labels.items())
      if (!Prefixed(k)) out[k] = AsText(v);
  // Set after the copy so that an incoming label with this key is overwritten.
  out[std::string(k8s::ManagedByLabelKey)] = std::string(k8s::ManagedByLabelValue);
  return out;
}

nlohmann::json NewVZFromK8SLabels(const std::map<std::string, std::string>& labels) {
  return NewVZFromK8SLabels(nlohmann::json(labels));
}

}  // namespace bridge::label

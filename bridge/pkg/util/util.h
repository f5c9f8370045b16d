// The bridge's JSON re-encoding: a value written as JSON and read back into
// another form (a document into a typed record, a record into a generic map;
// numbers become doubles).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"

namespace bridge::util {

namespace detail {
// Turns every integer in a generic value into a double.
void NumbersToDoubles(nlohmann::json& v);
}  // namespace detail

// Writes `source` as JSON and reads the JSON into `target`. A write failure
// is "error marshaling as JSON: %v", a read failure "error unmarshaling into
// processed object: %v".
template <class S, class T>
platform::Status Marshal(const S& source, T& target) {
  nlohmann::json j;
  try {
    j = source;
    j = nlohmann::json::parse(j.dump());
  } catch (const nlohmann::json::exception& e) {
    return platform::Fail(platform::Errorf("error marshaling as JSON: %v", std::string(e.what())));
  }
  detail::NumbersToDoubles(j);
  try {
    if constexpr (std::is_same_v<T, nlohmann::json>) {
      target = std::move(j);
    } else {
      target = j.template get<T>();
    }
  } catch (const nlohmann::json::exception& e) {
    return platform::Fail(platform::Errorf("error unmarshaling into processed object: %v", std::string(e.what())));
  }
  return platform::Ok();
}

}  // namespace bridge::util

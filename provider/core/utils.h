// Location resolution of resources (project, region, zone, location) and the
// conversion helpers that resource types share: lists, sets and maps of
// text, records to and from generic maps, resource-type table merging, full
// service-account names and the add/remove difference of two link lists.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/vz/types.h"

namespace provider::core {

struct Config;
using platform::Result;
using platform::vz::ResourceDataAccess;
using platform::vz::Value;

// The project: field projectSchemaField when it is set (get-ok), else the
// provider's project, else "%s: required field is not set".
Result<std::string> getProjectFromSchema(const std::string& projectSchemaField, const ResourceDataAccess& d,
                                         const Config& config);
Result<std::string> getProject(const ResourceDataAccess& d, const Config& config);
// The text at `key`: "" when it is unset or not a text.
std::string Text(const ResourceDataAccess& d, std::string_view key);

// The region: the region field's last segment, the region of the zone field,
// the provider's region, the region of the provider's zone; else an error.
Result<std::string> getRegionFromSchema(const std::string& regionSchemaField, const std::string& zoneSchemaField,
                                        const ResourceDataAccess& d, const Config& config);
Result<std::string> getRegion(const ResourceDataAccess& d, const Config& config);
// The zone without its last two characters ("" for two characters or fewer).
std::string getRegionFromZone(const std::string& zone);
Result<std::string> getZone(const ResourceDataAccess& d, const Config& config);
// The "location" field, else the "region" field, else getZone.
Result<std::string> getLocation(const ResourceDataAccess& d, const Config& config);
// True when the text has exactly three "-"-separated parts.
bool isZone(const std::string& location);

// Text lists, sets and maps.
std::map<std::string, std::string> expandStringMap(const ResourceDataAccess& d, const std::string& key);
// The "labels" field as a map (empty when unset).
std::map<std::string, std::string> expandLabels(const ResourceDataAccess& d);
template <class F>
std::vector<std::string> convertAndMapStringArr(const Value& ifaceArr, F f) {
  std::vector<std::string> out;
  if (!ifaceArr.is_array()) return out;
  for (const Value& v : ifaceArr) {
    if (v.is_null()) continue;
    out.push_back(f(v.is_string() ? v.get<std::string>() : v.dump()));
  }
  return out;
}
std::vector<std::string> convertStringArr(const Value& ifaceArr);
// The elements of a set value (an array in set order), each as text.
std::vector<std::string> convertStringSet(const Value& set);
Value convertStringArrToInterface(const std::vector<std::string>& strs);
std::map<std::string, std::string> convertStringMap(const Value& v);
template <class F>
std::vector<std::string> mapStringArr(const std::vector<std::string>& original, F f) {
  std::vector<std::string> out;
  out.reserve(original.size());
  for (const std::string& s : original) out.push_back(f(s));
  return out;
}
bool stringInSlice(const std::vector<std::string>& arr, const std::string& str);
std::map<std::string, std::string> reverseStringMap(const std::map<std::string, std::string>& m);
std::map<std::string, std::string> mergeStringMaps(const std::map<std::string, std::string>& a,
                                                   const std::map<std::string, std::string>& b);
// A new map with a's entries and then b's (b wins on equal keys).
template <class M>
M mergeSchemas(const M& a, const M& b) {
  M out = a;
  for (const auto& [k, v] : b) out.insert_or_assign(k, v);
  return out;
}
Result<std::string> expandString(const Value& v, const ResourceDataAccess& d, const Config& config);
std::set<std::string> stringSetFromList(const std::vector<std::string>& strs);
std::vector<std::string> stringListFromSet(const std::set<std::string>& s);

// Merges resource-type tables (name to definition); a later table wins. The
// merged table comes back always; with names seen twice it comes with the
// error "saw duplicates in mergeResourceMaps: %v".
template <class M>
std::pair<M, std::optional<platform::Error>> mergeResourceMaps(const std::vector<M>& ms) {
  M merged;
  std::vector<std::string> duplicates;
  for (const M& m : ms) {
    for (const auto& [name, def] : m) {
      if (merged.count(name)) duplicates.push_back(name);
      merged.insert_or_assign(name, def);
    }
  }
  if (duplicates.empty()) return {std::move(merged), std::nullopt};
  return {std::move(merged), platform::Errorf("saw duplicates in mergeResourceMaps: %v", duplicates)};
}

// "projects/-/serviceAccounts/<email>" for an account id, an e-mail or a
// full name.
Result<std::string> serviceAccountFQN(const std::string& serviceAccount, const ResourceDataAccess& d,
                                      const Config& config);

// The elements of `to` that no element of `from` matches (add) and those of
// `from` that no element of `to` matches (remove), with
// compareSelfLinkOrResourceName(old = from element, new = to element).
std::pair<std::vector<std::string>, std::vector<std::string>> calcAddRemove(const std::vector<std::string>& from,
                                                                            const std::vector<std::string>& to);

// Record conversion through the JSON form. A record takes part through the
// usual to_json/from_json functions; one with members that are never written
// to JSON also offers `void setOmittedFields(const T& item, T* out)` (found by
// argument-dependent lookup), which copies them.
template <class Out>
platform::Status Convert(const Value& item, Out* out) {
  try {
    Value j = item;
    if constexpr (std::is_same_v<Out, Value>) {
      *out = std::move(j);
    } else {
      from_json(j, *out);
    }
  } catch (const std::exception& e) {
    return platform::Fail(platform::Error(e.what()));
  }
  return platform::Ok();
}
template <class In, class Out>
  requires(!std::is_same_v<In, Value>)
platform::Status Convert(const In& item, Out* out) {
  Value j;
  try {
    j = item;
  } catch (const std::exception& e) {
    return platform::Fail(platform::Error(e.what()));
  }
  TV_TRY_STATUS(Convert(j, out));
  if constexpr (requires { setOmittedFields(item, out); }) setOmittedFields(item, out);
  return platform::Ok();
}
template <class In>
Result<Value> ConvertToMap(const In& item) {
  try {
    Value j = item;
    if (!j.is_object()) return platform::Fail(platform::Errorf("json: cannot unmarshal %s into a map", j.type_name()));
    // Numbers come back as 64-bit floating-point values, as a decoded answer holds them.
    std::function<void(Value&)> floats = [&](Value& v) {
      if (v.is_number_integer() || v.is_number_unsigned()) v = v.get<double>();
      else if (v.is_structured())
        for (auto& e : v) floats(e);
    };
    floats(j);
    return j;
  } catch (const std::exception& e) {
    return platform::Fail(platform::Error(e.what()));
  }
}

}  // namespace provider::core

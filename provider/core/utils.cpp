/*
 * Works out a resource's project, region, zone or location, and converts between field values and
 * C++ lists, sets and maps. The location lookups share one pattern: fieldText reads the resource's
 * own field first, then the provider's configuration is tried, and an error comes back when both
 * are empty. The converters give an empty result, not an error, for a value of the wrong shape.
 * Nothing here keeps state between calls.
 */
#include "provider/core/utils.h"

#include <algorithm>

#include "platform/constants.h"
#include "provider/core/config.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"

namespace provider::core {

using platform::Errorf;
using platform::Fail;

namespace {

// The text of a field when get-ok reports it.
std::optional<std::string> fieldText(const std::string& field, const ResourceDataAccess& d) {
  // An empty field name counts as an unset field, so a caller can pass "" to skip one step of a
  // lookup.
  if (field.empty()) return std::nullopt;
  auto [v, ok] = d.GetOk(field);
  if (!ok) return std::nullopt;
  return valueText(v);
}

}  // namespace

Result<std::string> getProjectFromSchema(const std::string& projectSchemaField, const ResourceDataAccess& d,
                                         const Config& config) {
  // The project is returned as written, while region and zone fields are cut to their last path
  // segment.
  if (auto v = fieldText(projectSchemaField, d)) return *v;
  if (!config.Project.empty()) return config.Project;
  return Fail(Errorf("%s: required field is not set", projectSchemaField));
}

Result<std::string> getProject(const ResourceDataAccess& d, const Config& config) {
  return getProjectFromSchema("project", d, config);
}

std::string Text(const ResourceDataAccess& d, std::string_view key) {
  platform::vz::Value v = d.Get(key);
  // A number or other non-text value gives "" here, where fieldText would print it.
  return v.is_string() ? v.get<std::string>() : std::string();
}

Result<std::string> getRegionFromSchema(const std::string& regionSchemaField, const std::string& zoneSchemaField,
                                        const ResourceDataAccess& d, const Config& config) {
  if (auto v = fieldText(regionSchemaField, d)) return std::string(lastPathSegment(*v));
  // A zone written as its path or link is that zone, as getZone reads it:
  // cut whole, the link would give a region no request can name.
  if (auto v = fieldText(zoneSchemaField, d)) return getRegionFromZone(std::string(lastPathSegment(*v)));
  // Reached only when the resource sets neither field, so a zone on the resource outweighs the
  // provider's region.
  if (!config.Region.empty()) return config.Region;
  if (!config.Zone.empty()) return getRegionFromZone(config.Zone);
  return Fail(Errorf("Cannot determine region: set in this resource, or set provider-level 'region' or 'zone'."));
}

Result<std::string> getRegion(const ResourceDataAccess& d, const Config& config) {
  return getRegionFromSchema("region", "zone", d, config);
}

std::string getRegionFromZone(const std::string& zone) {
  // size() is unsigned: without this check a one-character zone would make size() - 2 wrap round,
  // and substr would return the whole text.
  if (zone.size() <= 2) return "";
  // "us-central1-a" has 13 characters; the first 11, "us-central1", are the region.
  return zone.substr(0, zone.size() - 2);
}

Result<std::string> getZone(const ResourceDataAccess& d, const Config& config) {
  if (auto v = fieldText("zone", d)) return std::string(lastPathSegment(*v));
  if (!config.Zone.empty()) return config.Zone;
  return Fail(Errorf("Cannot determine zone: set in this resource, or set provider-level zone."));
}

Result<std::string> getLocation(const ResourceDataAccess& d, const Config& config) {
  if (auto v = fieldText("location", d)) return *v;
  if (auto v = fieldText("region", d)) return *v;
  // The provider's region is not consulted here; its zone is the only default for a location.
  return getZone(d, config);
}

bool isZone(const std::string& location) {
  size_t parts = 1;
  // Each hyphen adds one part to the initial 1: "us-central1-a" counts 3 and is a zone,
  // "us-central1" counts 2 and is not. Only the shape is tested, not whether the zone exists.
  for (char c : location) parts += c == '-';
  return parts == 3;
}

std::map<std::string, std::string> expandStringMap(const ResourceDataAccess& d, const std::string& key) {
  auto [v, ok] = d.GetOk(key);
  if (!ok) return {};
  return convertStringMap(v);
}

std::map<std::string, std::string> expandLabels(const ResourceDataAccess& d) { return expandStringMap(d, "labels"); }

std::vector<std::string> convertStringArr(const Value& ifaceArr) {
  // Null elements are skipped and other non-text elements become their JSON form, so the result
  // can be shorter than the input.
  return convertAndMapStringArr(ifaceArr, [](std::string s) { return s; });
}

std::vector<std::string> convertStringSet(const Value& set) {
  std::vector<std::string> out;
  if (!set.is_array()) return out;
  // A null element is kept as "", unlike in convertStringArr, so the result has one text for each
  // element.
  for (const Value& v : set) out.push_back(valueText(v));
  return out;
}

Value convertStringArrToInterface(const std::vector<std::string>& strs) {
  // Starting from an explicit array makes an empty list come out as an empty array, not as null.
  Value out = Value::array();
  for (const std::string& s : strs) out.push_back(s);
  return out;
}

std::map<std::string, std::string> convertStringMap(const Value& v) {
  std::map<std::string, std::string> out;
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = valueText(it.value());
  return out;
}

bool stringInSlice(const std::vector<std::string>& arr, const std::string& str) {
  for (const std::string& s : arr)
    if (s == str) return true;
  return false;
}

std::map<std::string, std::string> reverseStringMap(const std::map<std::string, std::string>& m) {
  std::map<std::string, std::string> out;
  // Keys are visited in ascending order, so when two share a value the greater key wins: {a: x, b:
  // x} gives {x: b}.
  for (const auto& [k, v] : m) out[v] = k;
  return out;
}

std::map<std::string, std::string> mergeStringMaps(const std::map<std::string, std::string>& a,
                                                   const std::map<std::string, std::string>& b) {
  return mergeSchemas(a, b);
}

Result<std::string> expandString(const Value& v, const ResourceDataAccess&, const Config&) { return valueText(v); }

std::set<std::string> stringSetFromList(const std::vector<std::string>& strs) {
  // Duplicates collapse and the order becomes ascending, so going through stringListFromSet does
  // not bring back the original list.
  return std::set<std::string>(strs.begin(), strs.end());
}

std::vector<std::string> stringListFromSet(const std::set<std::string>& s) {
  return std::vector<std::string>(s.begin(), s.end());
}

Result<std::string> serviceAccountFQN(const std::string& serviceAccount, const ResourceDataAccess& d,
                                      const Config& config) {
  if (serviceAccount.starts_with("projects/")) return serviceAccount;
  // The prefix test above must come first: a full name can contain "@" too and would get the
  // prefix twice.
  if (serviceAccount.find('@') != std::string::npos) return "projects/-/serviceAccounts/" + serviceAccount;
  // Only a bare account id needs the project, so a missing project is no error for the two forms
  // above.
  TV_TRY(std::string project, getProjectFromSchema("project", d, config));
  return platform::Sprintf("projects/-/serviceAccounts/%s@%s.%s", serviceAccount, project,
                           platform::constants::ServiceAccountEmailDomain);
}

std::pair<std::vector<std::string>, std::vector<std::string>> calcAddRemove(const std::vector<std::string>& from,
                                                                            const std::vector<std::string>& to) {
  // Both loops below pass the `from` element as old and the `to` element as new, so a pair gets
  // the same verdict in each direction.
  auto matches = [](const std::string& old, const std::string& neu) {
    return compareSelfLinkOrResourceName("", old, neu, nullptr);
  };
  std::vector<std::string> add, remove;
  // Results keep the input order, and an unmatched text listed twice is reported twice. Each
  // element is compared with the other list until one matches, so the cost grows with the product
  // of the two sizes.
  for (const std::string& v : to)
    if (std::none_of(from.begin(), from.end(), [&](const std::string& u) { return matches(u, v); })) add.push_back(v);
  for (const std::string& u : from)
    if (std::none_of(to.begin(), to.end(), [&](const std::string& v) { return matches(u, v); })) remove.push_back(u);
  return {add, remove};
}

}  // namespace provider::core

// Self links: comparing, hashing and rewriting links to cloud objects, and
// reading a resource's project, location and name from its self link.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/error.h"
#include "platform/vz/types.h"

namespace provider::core {

struct Config;
using platform::Result;
using platform::vz::ResourceDataAccess;
using platform::vz::Value;

// The text from the first "projects/" on; "String was not a self link: %s".
Result<std::string> getRelativePath(const std::string& selfLink);

// Diff suppressors (key and d are not used).
bool compareSelfLinkRelativePaths(const std::string& k, const std::string& old, const std::string& neu,
                                  const ResourceDataAccess* d);
bool compareSelfLinkOrResourceName(const std::string& k, const std::string& old, const std::string& neu,
                                   const ResourceDataAccess* d);
bool compareResourceNames(const std::string& k, const std::string& old, const std::string& neu,
                          const ResourceDataAccess* d);

// The forms of one reference field, after the expander its requests use:
// kPath for links sent as written or completed below the project or region
// (a bare name, "instances/i", "zones/z/instances/i", "projects/..." and a
// full link name one object when the shorter is the end of the longer),
// kGlobal, kRegional and kZonal for the field parsers, which take a project
// (and region or zone) only from their own link form and otherwise the
// resource's, and the name from the last segment.
enum class ReferenceForm : std::uint8_t { kPath, kGlobal, kRegional, kZonal };
// Whether two texts of a reference field name the same object: the parts
// both give agree, a part one of them leaves to the resource (its project,
// region or zone) matches whatever the other gives. "" names nothing.
bool SameReference(ReferenceForm form, std::string_view collection, const std::string& a, const std::string& b);

// Set hashes of a text element.
int selfLinkRelativePathHash(const Value& v);
int selfLinkNameHash(const Value& v);

std::string ConvertSelfLinkToV1(const std::string& link);
std::string GetResourceNameFromSelfLink(const std::string& link);
// State function: stores only the name of a link.
std::string NameFromSelfLinkStateFunc(const Value& v);
std::string GetRegionFromRegionSelfLink(const std::string& selfLink);

// How a resource's location is found: 0 zonal, 1 regional, other global.
using LocationType = int;
inline constexpr LocationType Zonal = 0;
inline constexpr LocationType Regional = 1;
inline constexpr LocationType Global = 2;

struct LocationalProperties {
  std::string project, location, name;
};

Result<LocationalProperties> getResourcePropertiesFromSelfLinkOrSchema(const ResourceDataAccess& d,
                                                                       const Config& config,
                                                                       LocationType locationType);
Result<LocationalProperties> GetZonalResourcePropertiesFromSelfLinkOrSchema(const ResourceDataAccess& d,
                                                                            const Config& config);
Result<LocationalProperties> GetRegionalResourcePropertiesFromSelfLinkOrSchema(const ResourceDataAccess& d,
                                                                               const Config& config);
// Parts 4, 6 and 8 of the link's path (project, zone or region, name).
Result<LocationalProperties> GetLocationalResourcePropertiesFromSelfLinkString(const std::string& selfLink);

}  // namespace provider::core

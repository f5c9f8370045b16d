/*
 * Finds the service mapping and the resource entry that serve a cloud asset, and converts assets
 * to and from JSON. The asset type is split into host and kind: the host selects the mapping
 * through the loader, and the kind filters the mapping's entries. The asset's name is consulted
 * only when several entries remain, by turning their id templates into patterns.
 */
#include "bridge/pkg/velttokrm/asset/asset.h"

#include <array>
#include <cctype>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "bridge/pkg/text/text.h"
#include "bridge/pkg/util/util.h"
#include "platform/constants.h"
#include "platform/format.h"

namespace bridge::asset {
namespace {

using platform::Errorf;
using platform::Fail;
using v1alpha1::ResourceConfig;

// Prefixes that asset kinds carry and entry kinds do not, tried in order.
constexpr std::array<std::string_view, 2> locationalPrefixes = {"Global", "Region"};

// A "/" and the shortest placeholder after it.
const RE2& replaceRegex() {
  static const RE2 re("/{{.*?}}");
  return re;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An entry's kind without the service name in front, lower case.
std::string entryKind(const ResourceConfig& rc, std::string_view service_name) {
  std::string_view kind = rc.kind;
  // The prefix is compared with case, before lower-casing. With service name "Container",
  // "ContainerNodePool" gives "nodepool".
  if (kind.starts_with(service_name)) kind.remove_prefix(service_name.size());
  return Lower(kind);
}

}  // namespace

const std::string ResourceManagerAPIGroupName =
    "resourcemanager." + std::string(platform::constants::ManagedResourceGroupSuffix);

void to_json(nlohmann::json& j, const Asset& a) {
  j = nlohmann::json{{"Name", a.Name}, {"asset_type", a.AssetType}, {"Ancestors", a.Ancestors}};
}

void from_json(const nlohmann::json& j, Asset& a) {
  // Resetting first leaves members whose keys are absent or null empty instead of holding earlier
  // values.
  a = Asset{};
  util::ReadMember(j, "Name", a.Name);
  util::ReadMember(j, "asset_type", a.AssetType);
  util::ReadMember(j, "Ancestors", a.Ancestors);
}

std::string getResourceKind(std::string_view asset_kind) {
  for (std::string_view prefix : locationalPrefixes) {
    // At most one prefix is dropped, and the return skips the "Role" case below: "RegionDisk"
    // gives "disk".
    if (asset_kind.starts_with(prefix)) return Lower(asset_kind.substr(prefix.size()));
  }
  if (asset_kind == "Role") return Lower("CustomRole");
  return Lower(asset_kind);
}

bool shouldUseResourceConfig(const ResourceConfig& rc) { return rc.name != "zentara_compute_instance_from_template"; }

std::string idTemplateToRegex(std::string_view id_template) {
  std::string pattern(id_template);
  RE2::GlobalReplace(&pattern, replaceRegex(), ".*");
  return pattern;
}

platform::Result<ResourceConfig> matchAssetNameToRC(const std::string& asset_name,
                                                    const std::vector<ResourceConfig>& candidates) {
  RE2::Options options;
  // A bad pattern is reported through the returned error, so RE2 need not log it too.
  options.set_log_errors(false);
  for (const ResourceConfig& rc : candidates) {
    const std::string pattern = idTemplateToRegex(rc.idTemplate);
    RE2 re(pattern, options);
    if (!re.ok()) return Fail(platform::NewError("error compiling '%v' to regex: %v", pattern, re.error()));
    // A partial match may start anywhere, so the "//" and host at the front of the name don't get
    // in the way. It may also end early: "clusters.*" accepts the name of an object below a
    // cluster. Candidate order therefore decides when several patterns fit.
    if (RE2::PartialMatch(asset_name, re)) return rc;
  }
  return Fail(platform::NewError("unable to find a match resource config for asset name '%v'", asset_name));
}

platform::Result<MappingAndEntry> GetServiceMappingAndResourceConfig(
    const servicemappingloader::ServiceMappingLoader& loader, const Asset& asset) {
  const std::vector<std::string> parts = text::Split(asset.AssetType, '/');
  // Exactly one "/" is required; an empty type gives one piece and is rejected here.
  if (parts.size() != 2) {
    return Fail(platform::NewError("unexpected format for asset type value '%v': expected 'service.%s/ResourceKind'",
                                   asset.AssetType, platform::constants::ServiceHostSuffix));
  }
  auto sm = loader.GetServiceMappingForServiceHostName(parts[0]);
  if (!sm) return Fail(Errorf("error getting service mapping: %w", sm.error()));

  const std::string kind = getResourceKind(parts[1]);
  std::vector<ResourceConfig> candidates;
  for (const ResourceConfig& rc : v1alpha1::Items(sm->spec.resources)) {
    if (!shouldUseResourceConfig(rc)) continue;
    // Both sides are already lower case, so a plain comparison ignores case. Candidates are
    // copies, independent of the mapping that is moved out below.
    if (entryKind(rc, sm->spec.name) == kind) candidates.push_back(rc);
  }
  if (candidates.empty())
    return Fail(platform::NewError("no resource config found in '%v' for '%v'", sm->metadata.name, parts[1]));
  // A sole candidate is accepted without checking asset.Name against its id template.
  if (candidates.size() == 1) return MappingAndEntry{std::move(*sm), std::move(candidates.front())};
  TV_TRY(ResourceConfig rc, matchAssetNameToRC(asset.Name, candidates));
  return MappingAndEntry{std::move(*sm), std::move(rc)};
}

}  // namespace bridge::asset

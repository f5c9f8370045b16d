// Cloud assets: how export names the cloud objects it writes out, and which
// service mapping and entry serve an asset.
//
//   Asset cluster{.Name = "//container.<host suffix>/projects/p/locations/l/clusters/c",
//                 .AssetType = "container.<host suffix>/Cluster"};
//   TV_TRY(auto found, GetServiceMappingAndResourceConfig(loader, cluster));
//   // found.ResourceConfig.name == "zentara_container_cluster"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "bridge/pkg/apis/core/v1alpha1/servicemapping_types.h"
#include "platform/error.h"

namespace bridge::servicemappingloader {
class ServiceMappingLoader;
}

namespace bridge::asset {

// One cloud object as an asset.
struct Asset {
  // "//" + service host + "/" + the object's relative name.
  std::string Name = {};
  // Service host + "/" + asset kind, such as "container.<host suffix>/NodePool".
  std::string AssetType = {};
  // The containers above the object, such as "projects/123".
  std::vector<std::string> Ancestors = {};
};
// JSON keys "Name", "asset_type" and "Ancestors".
void to_json(nlohmann::json& j, const Asset& a);
void from_json(const nlohmann::json& j, Asset& a);

// The API group of the resource-manager mapping.
extern const std::string ResourceManagerAPIGroupName;

// The mapping that serves an asset's host and a copy of its entry for the
// asset.
struct MappingAndEntry {
  v1alpha1::ServiceMapping ServiceMapping;
  v1alpha1::ResourceConfig ResourceConfig;
};

// Finds the mapping by the host half of the asset type and the entry by its
// kind half (locational prefixes dropped, "Role" read as "CustomRole", the
// service name dropped from entry kinds, case ignored); several entries are
// told apart by matching the asset's name against their id templates.
platform::Result<MappingAndEntry> GetServiceMappingAndResourceConfig(
    const servicemappingloader::ServiceMappingLoader& loader, const Asset& asset);

// The asset kind as an entry kind without the service name, lower case.
std::string getResourceKind(std::string_view asset_kind);
// Whether the entry may serve an asset (the from-template instance never does).
bool shouldUseResourceConfig(const v1alpha1::ResourceConfig& rc);
// The pattern of an id template: each "/" and the placeholder after it
// becomes ".*"; everything else is kept as it is, pattern syntax included.
std::string idTemplateToRegex(std::string_view id_template);
// The first candidate whose id-template pattern matches the asset's name.
platform::Result<v1alpha1::ResourceConfig> matchAssetNameToRC(const std::string& asset_name,
                                                              const std::vector<v1alpha1::ResourceConfig>& candidates);

}  // namespace bridge::asset

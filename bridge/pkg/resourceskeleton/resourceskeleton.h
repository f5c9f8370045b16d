// Resource documents made from cloud assets: the skeleton that export hands
// to the bridge client's Get in place of a user's document. The object is
// imported into provider state by the asset's name, and the document is
// written from that state (no read of the object happens here).
//
//   TV_TRY(json skeleton, NewFromAsset(asset, loader, provider));
//   TV_TRY(json document, client->Get(skeleton));
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/pkg/velttokrm/asset/asset.h"
#include "platform/error.h"

namespace platform::vz {
class Provider;
}
namespace bridge::servicemappingloader {
class ServiceMappingLoader;
}
namespace bridge::krmtovz {
struct Resource;
}

namespace bridge::resourceskeleton {

// The skeleton document of an asset: apiVersion and kind of its entry, the
// name, labels and annotations, spec and status from the imported state; no
// namespace.
platform::Result<nlohmann::json> NewFromAsset(const asset::Asset& a,
                                              const servicemappingloader::ServiceMappingLoader& loader,
                                              const platform::vz::Provider& provider);

// The import id of an asset name: the name without "//" + host + "/", or the
// whole name when it does not begin so.
std::string trimServiceHostName(std::string_view asset_name, std::string_view service_host_name);

// Kind-specific fixes of a skeleton: a StorageBucket takes its project
// annotation from the asset's last "projects/" ancestor, written whole.
void applyHacks(const asset::Asset& a, krmtovz::Resource& r);

}  // namespace bridge::resourceskeleton

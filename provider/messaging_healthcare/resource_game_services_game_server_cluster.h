// The game server cluster: one managed Kubernetes cluster, and a namespace
// on it, registered with a realm so that game servers can be installed
// there.
#pragma once

#include <string>

#include "provider/core/resource_descriptor.h"

namespace platform::vz {
class ResourceDataAccess;
}

namespace provider::messaging_healthcare {

extern const core::ResourceDescriptor kGameServicesGameServerCluster;

// The diff suppression of the cluster reference: a configured text that
// ends the stored full path (byte for byte, whatever the "/" boundaries)
// names the same cluster; a longer one always differs.
bool suppressSuffixDiff(const std::string& key, const std::string& old_value, const std::string& new_value,
                        const platform::vz::ResourceDataAccess* d);

}  // namespace provider::messaging_healthcare

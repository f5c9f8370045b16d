// zentara_compute_project_default_network_tier: the network tier a project's
// new resources get by default. Create and update set it; delete only
// forgets it, and the project keeps its last tier. The id is the project.
#pragma once

#include <memory>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::network {

std::shared_ptr<platform::vz::Resource> resourceComputeProjectDefaultNetworkTier();

platform::Status resourceComputeProjectDefaultNetworkTierCreateOrUpdate(platform::vz::ResourceData& d,
                                                                        const platform::vz::Meta& meta);
platform::Status resourceComputeProjectDefaultNetworkTierRead(platform::vz::ResourceData& d,
                                                              const platform::vz::Meta& meta);
platform::Status resourceComputeProjectDefaultNetworkTierDelete(platform::vz::ResourceData& d,
                                                                const platform::vz::Meta& meta);

}  // namespace provider::network

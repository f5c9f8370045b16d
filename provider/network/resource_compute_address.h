// zentara_compute_address: a reserved regional IP address; only its labels
// change in place.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeAddress;

// The regional type stores "EXTERNAL" where the cloud reports no type.
nlohmann::json flattenComputeAddressAddressType(const nlohmann::json& v, platform::vz::ResourceData& d,
                                                const core::Config& config);

}  // namespace provider::network

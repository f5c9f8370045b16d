// zentara_compute_global_address: a reserved global IP address or internal
// range; only its labels change in place.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeGlobalAddress;

}  // namespace provider::network

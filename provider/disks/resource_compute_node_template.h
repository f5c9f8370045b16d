// Sole-tenant nodes: the regional node template (never changed in place)
// and the zonal node group made from one (only its template changes in
// place, through setNodeTemplate).
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::disks {

extern const core::ResourceDescriptor kComputeNodeTemplate;
extern const core::ResourceDescriptor kComputeNodeGroup;

}  // namespace provider::disks

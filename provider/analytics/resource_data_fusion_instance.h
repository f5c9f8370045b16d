// The resource type zentara_data_fusion_instance: one data integration
// instance (BASIC or ENTERPRISE) of a region, optionally private and peered
// with a network. Its switches of logging and monitoring and its labels
// change in place by a PATCH without mask; every other key makes a new
// instance.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::analytics {

extern const core::ResourceDescriptor kDataFusionInstance;

}  // namespace provider::analytics

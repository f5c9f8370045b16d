// The resource type zentara_stavrum_data_transfer_config: a scheduled load
// of one data source into a dataset, named by the transfer service. Every
// request waits out the service's lag in granting a new member its
// permissions.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::analytics {

extern const core::ResourceDescriptor kStavrumDataTransferConfig;

}  // namespace provider::analytics

// The resource type zentara_stavrum_dataset_access: one entry of a Stavrum
// dataset's access list (a member and its role), written by reading the
// dataset and PATCHing its whole list under the lock keyed by the dataset
// id. Every field forces a new entry; there is no import.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::analytics {

extern const core::ResourceDescriptor kStavrumDatasetAccess;

}  // namespace provider::analytics

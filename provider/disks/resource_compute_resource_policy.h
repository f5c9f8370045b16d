// A regional resource policy: a snapshot schedule (disks take it through the
// resource-policy attachments) or a group placement policy. Never changed in
// place: every change replaces it.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::disks {

extern const core::ResourceDescriptor kComputeResourcePolicy;

}  // namespace provider::disks

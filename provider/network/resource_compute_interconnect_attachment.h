// zentara_compute_interconnect_attachment: the regional VLAN attachment that
// joins an interconnect to a router. Create returns, and delete starts, only
// once the attachment has left UNPROVISIONED.
#pragma once

#include "platform/error.h"
#include "platform/clock.h"
#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputeInterconnectAttachment;

// Reads the attachment again and again (the retry facility, bounded by
// `timeout`) until its state is anything but UNPROVISIONED.
platform::Status waitForAttachmentToBeProvisioned(platform::vz::ResourceData& d, const core::Config& config,
                                                  platform::Duration timeout);

}  // namespace provider::network

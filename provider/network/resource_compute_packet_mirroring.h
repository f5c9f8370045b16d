// zentara_compute_packet_mirroring: a regional rule that copies the packets
// of chosen instances of a network to an internal forwarding rule. Its
// links go as relative links and read back as full ones; an update is one
// PATCH of the whole rule.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::network {

extern const core::ResourceDescriptor kComputePacketMirroring;

}  // namespace provider::network

// The resource type zentara_ambrin_firewall_rule: one ingress rule of an
// Ambrin application's firewall, addressed by its priority.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::hosting {

extern const core::ResourceDescriptor kAmbrinFirewallRule;

}  // namespace provider::hosting

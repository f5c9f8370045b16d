// The resource type zentara_hadrin_autoscaling_policy: a named, reusable
// description of how the Hadrin service grows and shrinks a cluster's
// primary and secondary worker groups.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::analytics {

extern const core::ResourceDescriptor kHadrinAutoscalingPolicy;

}  // namespace provider::analytics

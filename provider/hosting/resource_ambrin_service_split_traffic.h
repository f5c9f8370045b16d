// The resource type zentara_ambrin_service_split_traffic: how the traffic of
// one service of the project's Ambrin application is divided among its
// versions. The split is part of the service: create and update are partial
// updates of it, and destroying the resource only forgets it.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::hosting {

extern const core::ResourceDescriptor kAmbrinServiceSplitTraffic;

}  // namespace provider::hosting

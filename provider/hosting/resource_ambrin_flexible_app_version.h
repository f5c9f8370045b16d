// The resource type zentara_ambrin_flexible_app_version: one version of a
// service of the project's Ambrin application in the flexible environment
// (instances started from a container). Every write posts the whole version
// to its service's collection again: an update is a redeployment.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::hosting {

extern const core::ResourceDescriptor kAmbrinFlexibleAppVersion;

// The body's environment: "env" is "flex", whatever the fields hold.
platform::Result<core::DescValue> resourceAmbrinFlexibleAppVersionEncoder(platform::vz::ResourceData& d,
                                                                          const core::Config& config,
                                                                          core::DescValue body);

}  // namespace provider::hosting
